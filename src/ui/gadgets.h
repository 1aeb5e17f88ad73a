/*
 * Fixed numbers naming each window, menu, menu item and gadget of the program, grouped by the
 * window and option page that hold them. Code elsewhere passes these numbers to the gadget, menu
 * and window calls and tells events apart by them, so changing a number changes what the settings
 * files and dispatch tables refer to. Gadget numbers form one sequence across windows: the tree
 * window's 12 to 14 and window 3's 287 to 296 sit among the main window's. Ranges given by a first
 * and a last number are addressed by offsets from the first.
 */
#pragma once
// Numbers of the program's windows, menus, menu items and gadgets. Options live in their gadgets,
// so every subsystem reads them by these numbers; the name says what, the number is the one the
// settings files and the dispatch tables use.

// ---- Windows ----
constexpr int MainWindow = 0;
constexpr int HtmlTemplateWindow = 2;
constexpr int FileOperationWindow = 3;
constexpr int WriterWaitWindow = 4;
constexpr int PageLayoutWindow = 5;
constexpr int ColumnTitlesWindow = 6;
// Window 7 is the folder tree; its gadgets are 12 to 14 further down.
constexpr int FolderTreeWindow = 7;

// ---- Menus ----
constexpr int MainMenu = 0;
// The listing's popup menu; its items are 35 to 41 below.
constexpr int ListPopupMenu = 34;

// Menu bar items.
constexpr int MenuExit = 1;
constexpr int MenuSaveConfiguration = 2;
constexpr int MenuOpenConfiguration = 3;
constexpr int MenuResetSettings = 4;
constexpr int MenuAddContextEntry = 5;
constexpr int MenuRemoveContextEntry = 6;
constexpr int MenuDesktopShortcut = 7;
constexpr int MenuConnectDrive = 8;
constexpr int MenuDisconnectDrive = 9;
constexpr int MenuLargerInterface = 10;
constexpr int MenuLowPriority = 11;
constexpr int MenuFollowReparsePoints = 12;
constexpr int MenuRememberLastDirectory = 15;
constexpr int MenuStandardBrowser = 16;
constexpr int MenuNoWarnings = 17;
constexpr int MenuNoStringEllipsis = 18;
constexpr int MenuHelpFile = 19;
constexpr int MenuWebPage = 20;
constexpr int MenuMoreTools = 21;
constexpr int MenuAbout = 22;
constexpr int MenuSignature = 23;
constexpr int MenuUpdateCheck = 24;
constexpr int MenuTweaks = 25;
constexpr int MenuRecentFirst = 42;  // 42 to 49: the recent configurations
constexpr int MenuRecentLast = 49;
// Equals MenuRecentLast − MenuRecentFirst + 1, so recent entry i is MenuRecentFirst + i for i from
// 0 to 7.
constexpr int MenuRecentCount = 8;
// Clearing the list is item 51, outside 42 to 49, so a walk over the recent entries never meets
// it.
constexpr int MenuRecentClear = 51;
// Items of the listing's popup menu.
constexpr int MenuCopyList = 35;
constexpr int MenuCopyRow = 36;
constexpr int MenuCopyCell = 37;
constexpr int MenuOpenFolder = 38;
constexpr int MenuOpenFile = 39;
constexpr int MenuOpenLink = 40;
// Items 35 to 41 fall between the bar's last plain item, 25, and the recent items from 42, so no
// item number is shared between the two menus.
constexpr int MenuProperties = 41;
// Keys of window 6 that arrive as menu events.
constexpr int ColumnTitlesEscapeKey = 1030;

// ---- Main window, outside the option pages ----
constexpr int OptionPanel = 50;
constexpr int StartButton = 181;
constexpr int BusyMarqueeBar = 179;
constexpr int MainProgressBar = 180;
constexpr int BusyText = 6;
constexpr int RecursionMarker = 29;
constexpr int FilterMarker = 239;
constexpr int StatusText = 5;
constexpr int ListedCountText = 8;
constexpr int ListedCountLabel = 51;
constexpr int SearchCounterText = 327;
constexpr int SearchLabel = 326;
constexpr int SearchField = 328;
constexpr int SearchFromTopButton = 329;
constexpr int SearchOnButton = 330;
// The listing area.
constexpr int ListAreaContainer = 19;
constexpr int ListInnerContainer = 20;
constexpr int ListingGadget = 18;
constexpr int ColumnHeaderStrip = 340;
constexpr int ColumnHeaderImage = 341;
constexpr int ListMetricsGadget = 325;  // made and freed again while the listing font is measured

// Pages of the option panel, counted from 0.
constexpr int PageFolders = 0;
// Indexes 0 to 5, not gadget numbers: page 0 here is unrelated to window 0, and page 5 is
// unrelated to gadget 5 (StatusText).
constexpr int PageColumns = 1;
constexpr int PageLayout = 2;
constexpr int PageFilters = 3;
constexpr int PageOutput = 4;
constexpr int PageFileOperations = 5;

// ---- Folders page ----
constexpr int FoldersHeadText = 4;
constexpr int FavouritesHeadText = 52;
// Holds the folder to list: the tree window and the typed path both write into it.
constexpr int FolderTreeGadget = 9;
// TypeFolderPath clears this list's selection by setting its state to -1.
constexpr int FavouritesList = 21;
constexpr int RereadTreeButton = 10;
constexpr int TreeWindowButton = 11;
constexpr int TypePathButton = 57;
constexpr int ConnectDriveButton = 15;
constexpr int DisconnectDriveButton = 16;
constexpr int AddFavouriteButton = 53;
constexpr int RemoveFavouriteButton = 54;
constexpr int SortFavouritesButton = 56;
constexpr int RecursiveCheck = 27;     // "Rekursiv"
constexpr int DirLevelsCombo = 117;    // "DirLevels": item 0 "all", item i = depth i
constexpr int DirLevelsText = 118;

// ---- Columns page ----
constexpr int AvailableColumnsText = 297;
constexpr int AvailableColumnsList = 298;
constexpr int AddColumnButton = 299;
// Nine links: group 4, for example, is 320, and the last, group 8, is GroupLinkLast 324.
constexpr int GroupLinkFirst = 316;  // 316 + g for group g = 0 to 8
constexpr int GroupLinkLast = 324;
// Footnote n is 306 + n: footnote 1 is 307 and footnote 6 is FootnoteLinkLast 312.
constexpr int FootnoteLinkFirst = 307;  // 307 to 312: footnotes 1 to 6
constexpr int FootnoteLinkLast = 312;
constexpr int ChosenColumnsText = 301;
constexpr int ChosenColumnsList = 300;
constexpr int ColumnUpButton = 302;
constexpr int ColumnDownButton = 303;
constexpr int RemoveColumnButton = 304;
constexpr int ClearColumnsButton = 305;
constexpr int ColumnTitlesButton = 306;

// ---- Layout page ----
constexpr int ListNormalOption = 58;
constexpr int FilesCheck = 23;             // "Dateien"
constexpr int FoldersCheck = 22;           // "Verzeichnisse"
constexpr int DirTitleCheck = 25;          // "DirTitel"
constexpr int DirTitleRelativeCheck = 26;  // "DirTitelRelativ"
constexpr int ExtensionsCheck = 24;        // "Endungen"
constexpr int DirSizeOnlyOption = 60;      // "DirSizeOnly"
constexpr int DirSizeOnlyNoPathCheck = 61;
constexpr int DirSizeOnlyNoInfoCheck = 62;
constexpr int DirIndentSpin = 70;
constexpr int DirIndentText = 69;
constexpr int DirSizeFormatCombo = 72;
constexpr int DirSizeFormatText = 71;
constexpr int LayoutNoteText = 68;
constexpr int ColumnHeaderRowCheck = 75;   // "SpaltenTitel"
constexpr int DirSizeCalcCheck = 59;
constexpr int NoSlashCheck = 66;
constexpr int NoEmptyCheck = 67;
constexpr int SortFoldersCheck = 252;      // "SortierfolgeDir"
constexpr int FolderSortCombo = 253;       // "SortierFormatDir"
constexpr int FolderSortDescendingCheck = 254;
constexpr int SortFilesCheck = 256;        // "Sortierfolge"
constexpr int FileSortCombo = 257;         // "SortierFormat"
constexpr int FileSortDescendingCheck = 258;
constexpr int MaxDirFilesCheck = 64;
constexpr int MaxDirFilesSpin = 65;
constexpr int NumberFormatCheck = 78;      // "Zahlensformat"
constexpr int NumberFormatCombo = 79;      // "ZahlenFormat"
constexpr int DateFormatCheck = 76;        // "Datumsformat"
constexpr int DateFormatCombo = 80;        // "DatumFormat"
constexpr int TimeFormatCheck = 83;        // "Zeitsformat"
constexpr int TimeFormatCombo = 84;        // "ZeitFormat"
constexpr int DurationFormatCheck = 77;    // "Dauersformat"
constexpr int DurationFormatCombo = 81;    // "DauerFormat"
constexpr int LayoutDefaultsLink = 177;

// ---- Filters page ----
// Name and word filters: set 1, and set 2 (the same gadgets 14 numbers on).
constexpr int NameFilter1Check = 85;       // "Dateitypen"
constexpr int NameFilter1KeepOption = 87;
constexpr int NameFilter1DropOption = 88;
constexpr int NameFilter1PatternText = 91;
constexpr int WildcardHelpLink1 = 90;
constexpr int FileTypes1Field = 89;        // "FileTypes"
constexpr int NameFilter1WordsText = 92;
constexpr int FileStrings1Field = 93;      // "FileStrings"
constexpr int FileStringsLogic1Toggle = 94;
constexpr int NameFilter1TargetText = 96;
constexpr int SearchTermsPathCheck = 97;
constexpr int SearchTermsFileCheck = 98;
// Set 2 is set 1 plus fourteen for the check (85 to 99) and the keep and drop options (87 and 88
// to 101 and 102). The same holds for the help link (90 to 104) and for the words, logic, target
// and search-term gadgets (93, 94 and 96 to 98 to 107, 108 and 110 to 112). Set 2's pattern text
// is 103 and its FileTypes field is 105.
constexpr int NameFilter2Check = 99;       // "Dateitypen2"
constexpr int NameFilter2KeepOption = 101;
constexpr int NameFilter2DropOption = 102;
constexpr int NameFilter2PatternText = 103;
constexpr int WildcardHelpLink2 = 104;
constexpr int FileTypes2Field = 105;       // "FileTypes2"
constexpr int NameFilter2WordsText = 106;
constexpr int FileStrings2Field = 107;     // "FileStrings2"
constexpr int FileStringsLogic2Toggle = 108;
constexpr int NameFilter2TargetText = 110;
constexpr int SearchTermsPath2Check = 111;
constexpr int SearchTermsFile2Check = 112;
// Size and path length.
constexpr int SizeFilterCheck = 243;
// The maximum's text, field and unit combo (247 to 249) are the minimum's (244 to 246) plus three,
// in the same order.
constexpr int SizeMinText = 244;
constexpr int SizeMinField = 245;
constexpr int SizeMinUnitCombo = 246;
constexpr int SizeMaxText = 247;
constexpr int SizeMaxField = 248;
constexpr int SizeMaxUnitCombo = 249;
constexpr int PathLengthFilterCheck = 113;  // "Pfadlaenge"
constexpr int PathLengthTypeCombo = 114;
constexpr int PathLengthCompareCombo = 115;
constexpr int PathLengthSpin = 116;         // 0 to 259
constexpr int PathLengthMaximum = 259;
// Dates.
constexpr int DateFilterCheck = 187;
constexpr int DateKeepOption = 188;
constexpr int DateDropOption = 189;
constexpr int DateKindText = 190;
// The three date kinds are consecutive, 191 to 193, between the kind caption 190 and the "from"
// caption 194.
constexpr int DateCreatedOption = 191;
constexpr int DateModifiedOption = 192;
constexpr int DateAccessedOption = 193;
constexpr int DateFromText = 194;
constexpr int DateFromContainer = 195;
constexpr int DateFromZeroButton = 196;
constexpr int DateToText = 197;
constexpr int DateToNoteText = 200;
constexpr int DateToContainer = 198;
constexpr int DateToZeroButton = 199;
// Audio and video properties.
constexpr int AvFilterCheck = 260;
// Condition 2's name, comparison and value (264 to 266) are condition 1's (261 to 263) plus three,
// although its caption 267 comes last.
constexpr int AvPropName1Combo = 261;
constexpr int AvPropComp1Combo = 262;
constexpr int AvPropValue1Spin = 263;
constexpr int AvSecondConditionText = 267;
constexpr int AvPropName2Combo = 264;
constexpr int AvPropComp2Combo = 265;
constexpr int AvPropValue2Spin = 266;
// Attributes.
constexpr int AttribFilterCheck = 202;
constexpr int AttribKeepOption = 203;
constexpr int AttribDropOption = 204;
constexpr int AttribNoteText = 205;
// With n from 1 to 11, the combos are 213, 215 and so on up to 233: attribute 3, for example, is
// 217.
constexpr int AttribComboFirst = 213;  // 213, 215, ..., 233: attribute n at 211 + 2n
constexpr int AttribComboCount = 11;
constexpr int AttribFootText = 237;
constexpr int AllFiltersOffLink = 238;

// ---- Output page ----
constexpr int PageLayoutLink = 134;
constexpr int PrinterPreferencesLink = 135;
constexpr int DefaultPrinterCheck = 136;  // "Standarddrucker"
// This page's action buttons are 30 to 37 and 154, 155, 157 and 162, while its options lie between
// 134 and 163.
constexpr int PrintButton = 30;
constexpr int PdfButton = 31;
constexpr int EditorChoiceLink = 163;
constexpr int SeparatorLink = 139;
constexpr int AlignWithBlankCheck = 138;
constexpr int EditorButton = 162;
constexpr int ClipboardButton = 32;
constexpr int HtmlTemplateLink = 158;
constexpr int HtmlStyleCheck = 159;
constexpr int HtmlThumbnailsCheck = 140;
constexpr int HtmlHyperlinksCheck = 141;
constexpr int HtmlForWebCheck = 142;
constexpr int HtmlButton = 157;
constexpr int WordLandscapeCheck = 147;
constexpr int WordButton = 34;
constexpr int WriterButton = 36;
constexpr int ExcelFixedHeaderCheck = 144;
constexpr int ExcelHyperlinksCheck = 145;
constexpr int ExcelThumbnailsCheck = 146;
constexpr int ExcelLandscapeCheck = 148;
constexpr int ExcelButton = 35;
constexpr int CalcButton = 37;
constexpr int SaveKindsText1 = 151;
constexpr int SaveKindsText2 = 152;
constexpr int SaveAsFileButton = 154;
constexpr int SaveHelpLink = 153;
constexpr int TextPerFileButton = 155;

// ---- File-operation page ----
constexpr int FileOperationImage = 286;
constexpr int FileOperationHeadText = 271;
// The five options 273 to 277 run in the order of the modes RunFileOperation accepts: Recycle,
// Delete, Copy, Move, Replicate.
constexpr int RecycleOption = 273;
constexpr int DeleteOption = 274;
constexpr int CopyOption = 275;
constexpr int MoveOption = 276;
constexpr int ReplicateOption = 277;
constexpr int TargetHeadText = 278;
constexpr int TargetFolderButton = 280;
constexpr int ExistingFilesCombo = 285;
constexpr int TargetFolderField = 279;
constexpr int KeepDatesCheck = 282;
constexpr int ModifiedFromCreatedCheck = 283;
constexpr int FileOperationHelpLink = 281;
constexpr int FileOperationNoteText = 272;
// Starting the operation from the page uses gadget 284; window 3 has its own start button, 291.
constexpr int StartFileOperationButton = 284;

// ---- Gadgets of the other windows that the main loop dispatches ----
constexpr int TreeWindowTree = 12;
constexpr int TreeWindowOkButton = 13;
constexpr int TreeWindowCancelButton = 14;
constexpr int HtmlTemplateSaveButton = 183;
constexpr int HtmlTemplateCancelButton = 184;
constexpr int HtmlTemplateDefaultButton = 185;
constexpr int HeaderAlignCombo = 345;
constexpr int FooterAlignCombo = 348;
constexpr int PageLayoutOkButton = 354;
constexpr int PageLayoutCancelButton = 355;
constexpr int ColumnTitlesHeadText = 356;
constexpr int ColumnTitlesHelpLink = 357;
constexpr int ColumnTitlesList = 358;
constexpr int NoEllipsisCheck = 359;  // mirrors menu item 18
constexpr int ColumnTitlesOkButton = 360;
constexpr int ColumnTitlesCancelButton = 361;
// The file-operation window (3).
constexpr int FileOpCaptionText = 287;
constexpr int FileOpSourceText = 288;
constexpr int FileOpTargetText = 289;
// The note line is numbered last, 296, although it sits with the caption lines.
constexpr int FileOpNoteText = 296;
constexpr int FileOpEntryList = 290;      // check box and status in column 0, the entry in column 1
constexpr int FileOpStartButton = 291;
constexpr int FileOpCounterText = 292;    // "done / all"
// Advances over the entries, while 294 shows a single file's copy and stays hidden otherwise.
constexpr int FileOpProgressBar = 293;    // entries
constexpr int FileOpFileProgressBar = 294;  // bytes of the file being copied
// Hidden when the window opens and shown only while a run goes on, so the Escape note is not seen
// before the start.
constexpr int FileOpEscapeText = 295;
