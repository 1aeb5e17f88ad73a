// The folders, columns and layout pages of the option panel.
#include "base/column_table.h"
#include "platform/gui/gadget_helpers.h"
#include "platform/gui/gadgets.h"
#include "ui/column_chooser.h"
#include "ui/gadget_build.h"
#include "ui/gadgets.h"
#include "ui/main_window.h"
#include "ui/settings_table.h"
#include "base/text_table.h"

void CreateFoldersPage() {
  MakeText(FoldersHeadText, 16, 7, 230, 18, T(Text::GAD00017));
  MakeText(FavouritesHeadText, 692, 7, 150, 18, T(Text::GAD00018));
  // These calls take coordinates through Scaled explicitly. The tree and the list together span x
  // 11 to 946.
  ExplorerTreeGadget(FolderTreeGadget, Scaled(11), Scaled(27), Scaled(666), Scaled(225));
  ListViewGadget(FavouritesList, Scaled(686), Scaled(27), Scaled(260), Scaled(225));
  // The tree's buttons sit in the heading row between x 380 and 660, and the favourites' buttons
  // start at x 847.
  MakeButton(RereadTreeButton, 380, 4, 80, 20, T(Text::GAD00168));
  Tip(RereadTreeButton, T(Text::GAD00169));
  MakeButton(TreeWindowButton, 480, 4, 80, 20, T(Text::GAD00370));
  Tip(TreeWindowButton, T(Text::GAD00371));
  // A right-click opens the window at its first size and place again.
  SubclassGadgetRightClick(TreeWindowButton);
  MakeButton(TypePathButton, 579, 4, 35, 20, T(Text::GAD00093));
  Tip(TypePathButton, T(Text::GAD00094));
  MakeButton(ConnectDriveButton, 617, 4, 20, 20, QStringLiteral("+"));
  Tip(ConnectDriveButton, T(Text::GAD00074));
  // The caption is U+00AC, the not sign, beside the "+" of the connect button.
  MakeButton(DisconnectDriveButton, 640, 4, 20, 20, QStringLiteral("\u00AC"));
  Tip(DisconnectDriveButton, T(Text::GAD00075));
  MakeButton(AddFavouriteButton, 847, 4, 20, 20, QStringLiteral("+"));
  Tip(AddFavouriteButton, T(Text::GAD00019));
  MakeButton(RemoveFavouriteButton, 870, 4, 20, 20, QStringLiteral("-"));
  Tip(RemoveFavouriteButton, T(Text::GAD00020));
  MakeButton(SortFavouritesButton, 893, 4, 30, 20, QStringLiteral("Sort"));
  Tip(SortFavouritesButton, T(Text::GAD00056));
  // The recursion check, its depth combo and its note share the row below the tree.
  MakeCheck(RecursiveCheck, 21, 262, 205, 20, T(Text::GAD00014), true);
  Tip(RecursiveCheck, T(Text::GAD00015));
  MakeCombo(DirLevelsCombo, 241, 260, 45, 20, DirectoryDepthNames());
  Tip(DirLevelsCombo, T(Text::GAD00076));
  MakeText(DirLevelsText, 290, 264, 650, 15, T(Text::GAD00033));
}

void CreateColumnsPage() {
  MakeText(AvailableColumnsText, 16, 7, 340, 18, T(Text::GAD00200));
  ListBoxGadget(AvailableColumnsList, Scaled(11), Scaled(27), Scaled(390), Scaled(253), ListOwnerDraw);
  // Return adds the chosen column (or group), as a double click does.
  ReportGadgetReturnKey(AvailableColumnsList);
  ButtonImageGadget(AddColumnButton, Scaled(405), Scaled(40), Scaled(85), Scaled(40), 21);
  Tip(AddColumnButton, T(Text::GAD00201));
  // There is one link per group from GroupLinkFirst to GroupLinkLast, 15 units apart from y 90,
  // each captioned with field 4 of row g of ColumnGroupTable.
  for (int g = 0; g <= GroupLinkLast - GroupLinkFirst; ++g)
    MakeLink(GroupLinkFirst + g, 407, 90 + 15 * g, 85, 15, RowField(ColumnGroupTable.value(g), 4));
  struct Footnote {
    int gadget, x, y;
    const char* caption;
  };
  // Six footnote links, 307 to 312, in two columns of three at x 407 and 430, with rows 17 apart
  // from y 232.
  static const Footnote footnotes[] = {{307, 407, 232, "[1]"}, {308, 407, 249, "[2]"}, {309, 407, 266, "[3]"},
                                       {310, 430, 232, "[4]"}, {311, 430, 249, "[5]"}, {312, 430, 266, "[6]"}};
  for (const Footnote& f : footnotes) MakeLink(f.gadget, f.x, f.y, 20, 15, QString::fromLatin1(f.caption));
  MakeText(ChosenColumnsText, 500, 7, 340, 18, T(Text::GAD00202));
  ListViewGadget(ChosenColumnsList, Scaled(495), Scaled(27), Scaled(360), Scaled(253));
  ButtonImageGadget(ColumnUpButton, Scaled(862), Scaled(40), Scaled(80), Scaled(22), 23);
  ButtonImageGadget(ColumnDownButton, Scaled(862), Scaled(70), Scaled(80), Scaled(22), 24);
  MakeButton(RemoveColumnButton, 862, 100, 80, 22, T(Text::GAD00207));
  Tip(RemoveColumnButton, T(Text::GAD00209));
  MakeButton(ClearColumnsButton, 862, 130, 80, 22, T(Text::GAD00208));
  MakeButton(ColumnTitlesButton, 862, 240, 80, 40, T(Text::GAD00320), -1, ButtonMultiLine);
  // Called after every gadget of the page has been made.
  BuildColumnChooser();
}

void CreateLayoutPage() {
  // Lines at x 557 and 757 split the page into three columns. The horizontal lines close the
  // sorting column at y 160 and the format column at y 230.
  MakeSeparator(AnyNumber, 557, 5, 2, 280);
  MakeSeparator(AnyNumber, 757, 5, 2, 280);
  MakeSeparator(AnyNumber, 563, 160, 190, 2);
  MakeSeparator(AnyNumber, 763, 230, 185, 2);

  MakeOption(ListNormalOption, 21, 7, 530, 20, T(Text::GAD00181), true);
  // The normal listing starts chosen, the same state LayoutDefaults restores.
  SetGadgetState(ListNormalOption, 1);
  MakeCheck(FilesCheck, 37, 24, 499, 20, T(Text::GAD00004));
  MakeCheck(FoldersCheck, 37, 41, 499, 20, T(Text::GAD00003));
  MakeCheck(DirTitleCheck, 37, 58, 499, 20, T(Text::GAD00016));
  MakeCheck(DirTitleRelativeCheck, 37, 75, 499, 20, T(Text::GAD00016a));
  MakeCheck(ExtensionsCheck, 37, 92, 499, 20, T(Text::GAD00012));
  MakeOption(DirSizeOnlyOption, 21, 118, 530, 20, T(Text::GAD00081), true);
  // Check boxes stand between the two headings, yet they are one choice.
  JoinOptionGroup(DirSizeOnlyOption, ListNormalOption);
  MakeCheck(DirSizeOnlyNoPathCheck, 37, 136, 240, 20, T(Text::GAD00176));
  MakeCheck(DirSizeOnlyNoInfoCheck, 287, 136, 240, 20, T(Text::GAD00177));
  // The indent runs from 0 to 99.
  MakeSpin(DirIndentSpin, 37, 156, 50, 20, 0, 99);
  MakeText(DirIndentText, 91, 159, 230, 15, T(Text::GAD00173));
  MakeCombo(DirSizeFormatCombo, 340, 156, 50, 20, FolderSizeUnitNames());
  MakeText(DirSizeFormatText, 395, 159, 150, 15, T(Text::GAD00192));
  MakeText(LayoutNoteText, 37, 179, 490, 15, T(Text::GAD00069));
  MakeCheck(ColumnHeaderRowCheck, 21, 202, 530, 20, T(Text::GAD00059));
  MakeCheck(DirSizeCalcCheck, 21, 219, 530, 20, T(Text::GAD00025));
  MakeCheck(NoSlashCheck, 21, 241, 340, 20, T(Text::GAD00190));
  MakeCheck(NoEmptyCheck, 21, 258, 340, 20, T(Text::GAD00185));

  // Folder sorting (y 6) and file sorting (y 83) use the same three rows at offsets 0, 21 and 44:
  // check, key combo and descending box.
  MakeCheck(SortFoldersCheck, 576, 6, 175, 20, T(Text::GAD00193), true);
  MakeCombo(FolderSortCombo, 576, 27, 160, 20, FolderSortKeys);
  MakeCheck(FolderSortDescendingCheck, 576, 50, 165, 20, T(Text::GAD00161));
  MakeCheck(SortFilesCheck, 576, 83, 175, 20, T(Text::GAD00160), true);
  MakeCombo(FileSortCombo, 576, 104, 160, 20, FileSortKeys);
  MakeCheck(FileSortDescendingCheck, 576, 127, 165, 20, T(Text::GAD00161));
  MakeCheck(MaxDirFilesCheck, 576, 174, 175, 20, T(Text::GAD00189), true);
  MakeText(AnyNumber, 576, 198, 174, 13, T(Text::GAD00189a));
  // The files-per-folder limit runs from 0 to 9999.
  MakeSpin(MaxDirFilesSpin, 576, 221, 60, 20, 0, 9999);

  // Four formats, each a check with its combo 21 units below, in blocks 56 units apart.
  MakeCheck(NumberFormatCheck, 776, 6, 175, 20, T(Text::GAD00149), true);
  MakeCombo(NumberFormatCombo, 776, 27, 160, 20, NumberFormatSamples);
  Tip(NumberFormatCombo, T(Text::GAD00150));
  MakeCheck(DateFormatCheck, 776, 62, 175, 20, T(Text::GAD00028), true);
  MakeCombo(DateFormatCombo, 776, 83, 160, 20, DateMaskNames);
  Tip(DateFormatCombo, T(Text::GAD00058));
  MakeCheck(TimeFormatCheck, 776, 118, 175, 20, T(Text::GAD00151), true);
  MakeCombo(TimeFormatCombo, 776, 139, 160, 20, TimeMaskNames);
  Tip(TimeFormatCombo, T(Text::GAD00152));
  MakeCheck(DurationFormatCheck, 776, 174, 175, 20, T(Text::GAD00101), true);
  MakeCombo(DurationFormatCombo, 776, 195, 160, 20, DurationFormatNames);
  Tip(DurationFormatCombo, T(Text::GAD00102));
  // LayoutDefaults resets only this page's checks and its two listing options, so its combos and
  // spins keep their values.
  MakeLink(LayoutDefaultsLink, 776, 269, 170, 15, T(Text::GAD00082));
}
