/*
 * Waits for window events in a loop and routes each one by kind: menu items, window closes and
 * maximizing, dropped files, and gadget events by gadget number, each to its handler. Before each
 * dispatch the event's window, gadget, sub-kind and menu item are copied into the CurrentEvent
 * globals so that handlers can read them. Between events the loop rebinds the listing's scroll
 * bar, runs pending hand-overs and shows late open failures. Dispatch returns false to end the
 * loop, which happens for the exit item and the main window's close box; a termination request or
 * an UpdateReady of 1 also ends it.
 */
#include "shell/main_loop.h"

#include <sys/resource.h>

#include "base/state.h"
#include "base/text_table.h"
#include "output/clipboard_editor.h"
#include "output/print_list.h"
#include "platform/gui/events.h"
#include "platform/gui/gadgets.h"
#include "platform/gui/menus.h"
#include "platform/gui/requester.h"
#include "platform/gui/windows.h"
#include "platform/termination.h"
#include "shell/error_report.h"
#include "shell/list_configurations.h"
#include "shell/listing_commands.h"
#include "shell/output_commands.h"
#include "shell/shell_integration.h"
#include "ui/open_with_desktop.h"
#include "shell/small_commands.h"
#include "shell/update_check.h"
#include "ui/column_chooser.h"
#include "ui/column_titles_window.h"
#include "ui/environment.h"
#include "ui/favourites.h"
#include "ui/file_operation_window.h"
#include "ui/folder_tree_window.h"
#include "ui/gadget_build.h"
#include "ui/gadgets.h"
#include "ui/hand_over.h"
#include "ui/listing_view.h"
#include "ui/listing_window.h"
#include "ui/option_dependencies.h"
#include "ui/output_options_window.h"
#include "ui/page_layout_window.h"
#include "ui/settings.h"

// Set at the start of every DispatchEvent and kept until the next one; the window and gadget start
// at -1 before any event.
int CurrentEvent = 0;
int CurrentEventWindow = -1;
int CurrentEventGadget = -1;
int CurrentEventType = 0;
int CurrentEventMenu = 0;

namespace {

// Line break for the texts put together for requesters below.
const QString Crlf = QStringLiteral("\r\n");

// Information requester with a fixed title text, an OK button and the info icon; the help links
// use it.
void ShowInfo(const QString& text) { MessageRequester(T(Text::TXT00013), text, ReqOk | ReqIconInfo); }

// A check item of the Extras menu: the mark toggles; two of them act at once as well.
void ToggleCheckItem(int item) {
  // The new state is the opposite of the current mark: a set mark gives 0, a clear one gives 1.
  const int on = GetMenuItemState(MainMenu, item) ? 0 : 1;
  SetMenuItemState(MainMenu, item, on);
  if (item == MenuLargerInterface) {
    // Only the stored factor changes here; the requester that follows appears on every toggle, on
    // or off.
    GuiScaleFactor = on ? 1.2f : 1.0f;
    MessageRequester(T(Text::TXT00350), T(Text::TXT00351), ReqOk | ReqIconInfo);
  } else if (item == MenuLowPriority) {
    // Going back to normal may be refused without privileges; the mark still says what is asked.
    setpriority(PRIO_PROCESS, 0, on ? 19 : 0);
  }
}

void ShowAbout() {
  const QString title = GetWindowTitle(MainWindow);
  MessageRequester(title, title + Crlf + Crlf + T(Text::Version_Name) + Crlf + Crlf + T(Text::Copyright_Text) + Crlf + Crlf, ReqOk);
}

// Both wildcard links show the same text; gadgets without a help text here show nothing.
void ShowHelpText(int gadget) {
  switch (gadget) {
    case WildcardHelpLink1:
    case WildcardHelpLink2:
      ShowInfo(T(Text::GAD00210) + Crlf + Crlf + T(Text::GAD00211) + Crlf + T(Text::GAD00212) + Crlf + T(Text::GAD00213));
      break;
    case SaveHelpLink:
      ShowInfo(T(Text::TXT00260) + Crlf + Crlf + T(Text::TXT00261) + Crlf + T(Text::TXT00262) + Crlf + T(Text::TXT00263) + Crlf +
               T(Text::TXT00265) + Crlf + QStringLiteral("\t") + T(Text::TXT00267) + Crlf + Crlf + T(Text::TXT00266));
      break;
    case FileOperationHelpLink: ShowInfo(T(Text::TXT00240) + Crlf + Crlf + T(Text::TXT00241)); break;
    default: break;
  }
}

// False only for the exit item, which ends the loop; every other item, known or not, returns true.
// Items outside all cases and outside the recent range are ignored.
bool DispatchMenu(int item) {
  switch (item) {
    case MenuExit: return false;
    case MenuSaveConfiguration: SaveConfiguration(); break;
    case MenuOpenConfiguration: OpenConfiguration(); break;
    case MenuResetSettings: ResetOptions(); break;
    case MenuRecentClear: ClearRecentList(); break;
    case MenuLargerInterface:
    case MenuLowPriority:
    case MenuFollowReparsePoints:
    case MenuStandardBrowser:
    case MenuNoWarnings:
    case MenuNoStringEllipsis:
    case MenuRememberLastDirectory: ToggleCheckItem(item); break;
    case MenuAbout: ShowAbout(); break;
    case MenuAddContextEntry: SwitchFolderEntryOn(); break;
    case MenuRemoveContextEntry: SwitchFolderEntryOff(); break;
    case MenuDesktopShortcut: CreateDesktopShortcut(); break;
    case MenuConnectDrive: ConnectNetworkDrive(); break;
    case MenuDisconnectDrive: DisconnectNetworkDrive(); break;
    case MenuHelpFile: OpenHelpFile(); break;
    case MenuWebPage:
    case MenuMoreTools: OpenWebPage(item); break;
    case MenuSignature: ShowSignatureNote(); break;
    case MenuUpdateCheck: CheckForUpdate(); break;
    case MenuTweaks: TweaksInput(); break;
    // The listing's popup items are passed on by item number; ListingPopupCommand tells them
    // apart.
    case MenuCopyList:
    case MenuCopyRow:
    case MenuCopyCell:
    case MenuOpenFolder:
    case MenuOpenFile:
    case MenuOpenLink:
    case MenuProperties: ListingPopupCommand(item); break;
    // The escape key of the column titles window arrives as a menu item and closes that window.
    case ColumnTitlesEscapeKey: CloseColumnTitlesWindow(); break;
    default:
      // The handler takes one item more than the menu has.
      if (item >= MenuRecentFirst && item <= MenuRecentLast + 1) ApplyRecentConfiguration(item);
      break;
  }
  return true;
}

// Maximizing redraws the listing gadget. A close box ends the loop only on the main window; on
// other windows it calls that window's close function. Other kinds, and closes of windows not
// named here, change nothing and keep the loop going.
bool DispatchWindowEvent(int kind, int window) {
  if (kind == EventKindMaximizeWindow) {
    RedrawGadget(ListingGadget);
    return true;
  }
  if (kind == EventKindCloseWindow && window == MainWindow) return false;
  if (kind == EventKindCloseWindow && window == HtmlTemplateWindow) CloseHtmlTemplateEditor();
  if (kind == EventKindCloseWindow && window == PageLayoutWindow) ClosePageLayoutWindow();
  if (kind == EventKindCloseWindow && window == FolderTreeWindow) CloseFolderTreeWindow();
  if (kind == EventKindCloseWindow && window == ColumnTitlesWindow) CloseColumnTitlesWindow();
  if (kind == EventKindCloseWindow && window == FileOperationWindow) CloseFileOperationWindow();
  return true;
}

// Each gadget number goes to its handler; several handlers act on one sub-kind only, such as a
// double click or a change, and ignore the rest.
void DispatchGadget(int gadget, int type) {
  switch (gadget) {
    case StartButton: StartListing(); break;
    case ListingGadget: ListingEvent(type); break;
    case SearchFromTopButton: SearchFromTop(); break;
    case SearchOnButton: SearchOn(); break;
    case SearchField:
      if (type == EventTypeLeftDoubleClick) SearchOn();  // Return
      break;
    case ConnectDriveButton: ConnectNetworkDrive(); break;
    case DisconnectDriveButton: DisconnectNetworkDrive(); break;
    case FolderTreeGadget:
      // Only a change takes the tree's text as the start folder, but any event on the tree clears
      // the favourites list's selection (state -1).
      if (type == EventTypeChange) StartFolder = GetGadgetText(FolderTreeGadget);
      SetGadgetState(FavouritesList, -1);
      break;
    // The second argument is true only for a right click on the button.
    case TreeWindowButton: OpenFolderTreeWindow(GetGadgetText(FolderTreeGadget), type == EventTypeRightClick); break;
    case TreeWindowOkButton: TakeTreeWindowFolder(); break;
    case TreeWindowCancelButton: CloseFolderTreeWindow(); break;
    case TypePathButton: TypeFolderPath(); break;
    case FavouritesList: ChooseFavourite(type); break;
    case AddFavouriteButton: AddFavourite(); break;
    case RemoveFavouriteButton: RemoveFavourite(); break;
    case SortFavouritesButton: SortFavourites(); break;
    case RereadTreeButton:
      SetGadgetText(FolderTreeGadget, GetGadgetText(FolderTreeGadget) + QStringLiteral("*.*"));
      SetActiveGadget(FolderTreeGadget);
      break;

    case AvailableColumnsList:
      // A double click on an available column adds it with true; the Add button passes false.
      if (type == EventTypeLeftDoubleClick) AddChosenColumn(true);
      break;
    case AddColumnButton: AddChosenColumn(false); break;
    case ChosenColumnsList:
      if (type == EventTypeLeftDoubleClick) RemoveChosenColumn();
      break;
    case RemoveColumnButton: RemoveChosenColumn(); break;
    case ClearColumnsButton: ClearChosenColumns(); break;
    case ColumnTitlesButton: OpenColumnTitlesWindow(); break;
    case ColumnTitlesHelpLink: ShowColumnTitlesHelp(); break;
    case ColumnTitlesList: ColumnTitlesListEvent(type); break;
    case ColumnTitlesOkButton: ColumnTitlesAccepted(); break;
    case ColumnTitlesCancelButton: CloseColumnTitlesWindow(); break;
    case ColumnUpButton: MoveChosenColumnUp(); break;
    case ColumnDownButton: MoveChosenColumnDown(); break;

    case LayoutDefaultsLink: LayoutDefaults(); break;
    case SearchTermsPathCheck:
    case SearchTermsFileCheck: SearchTermsClicked(gadget); break;
    case PathLengthSpin:
      if (type == EventTypeChange) PathLengthChanged();
      break;
    case FileTypes1Field:
    case FileTypes2Field:
      if (type == EventTypeChange) FileTypesChanged(gadget);
      break;
    case FileStringsLogic1Toggle:
    case FileStringsLogic2Toggle: WordLogicClicked(gadget); break;
    case DateFromZeroButton:
    case DateToZeroButton: ZeroTimeClicked(gadget); break;
    case AllFiltersOffLink: AllFiltersOff(); break;
    case FilterMarker:
    case RecursionMarker: MarkerClicked(gadget); break;

    case WildcardHelpLink1:
    case WildcardHelpLink2:
    case SaveHelpLink:
    case FileOperationHelpLink: ShowHelpText(gadget); break;

    case PrinterPreferencesLink: PrinterPreferencesClicked(); break;
    // Print, clipboard and editor each read the output options afresh from the window at the
    // press, so the current settings apply.
    case PrintButton: PrintList(ReadOutputOptions(), 0); break;
    case PdfButton: PdfButtonClicked(); break;
    case ClipboardButton: CopyListToClipboard(ReadOutputOptions(), 0); break;
    case EditorButton: OpenListInEditor(ReadOutputOptions(), 0); break;
    case TextPerFileButton: TextPerFileClicked(); break;
    case PageLayoutLink: OpenPageLayoutWindow(); break;
    case HeaderAlignCombo:
    case FooterAlignCombo: PageLayoutAlignChanged(gadget); break;
    case PageLayoutOkButton: PageLayoutAccepted(); break;
    case PageLayoutCancelButton: ClosePageLayoutWindow(); break;
    case HtmlButton: HtmlButtonClicked(); break;
    case SaveAsFileButton: SaveAsFileClicked(); break;
    case EditorChoiceLink: ChooseEditorClicked(); break;
    case SeparatorLink: ColumnSeparatorClicked(); break;
    case HtmlTemplateLink: OpenHtmlTemplateEditor(); break;
    case HtmlTemplateSaveButton: SaveHtmlTemplateEditor(); break;
    case HtmlTemplateCancelButton: CloseHtmlTemplateEditor(); break;
    case HtmlTemplateDefaultButton: RestoreDefaultHtmlTemplate(); break;
    case WordButton:
    case WriterButton:
    case ExcelButton:
    case CalcButton: OfficeButtonClicked(gadget); break;
    case RecycleOption: RecycleOptionClicked(); break;
    case DeleteOption:
    case ReplicateOption: FileOperationOptionClicked(gadget); break;
    case TargetFolderButton: ChooseTargetFolderClicked(); break;
    case StartFileOperationButton: StartFileOperationClicked(); break;

    default:
      // The link ranges map to indexes. Group links count from 0, so GroupLinkFirst + 2 jumps to
      // group 2; footnote links count from 1, so FootnoteLinkFirst shows footnote 1. Gadgets that
      // match no range do nothing.
      if (gadget >= GroupLinkFirst && gadget <= GroupLinkLast) JumpToColumnGroup(gadget - GroupLinkFirst);
      else if (gadget >= FootnoteLinkFirst && gadget <= FootnoteLinkLast) ShowColumnFootnote(gadget - FootnoteLinkFirst + 1);
      break;
  }
}

}  // namespace

bool DispatchEvent(int kind) {
  MarkStep();
  // The globals are filled first, so each handler below sees this event's window, gadget, sub-kind
  // and menu item.
  CurrentEvent = kind;
  CurrentEventWindow = EventWindow();
  CurrentEventGadget = EventGadget();
  CurrentEventType = EventType();
  CurrentEventMenu = EventMenu();

  // Runs for every event kind, before the dispatch below.
  SyncListScrollBar();

  if (kind == EventKindMenu) return DispatchMenu(CurrentEventMenu);
  // Dropped files count only on the main window or on the listing gadget; drops elsewhere are
  // ignored, and a drop never ends the loop.
  if (kind == EventKindWindowDrop) {
    if (CurrentEventWindow == MainWindow) HandleDroppedFiles(EventDropFileList());
    return true;
  }
  if (kind == EventKindGadgetDrop) {
    if (CurrentEventGadget == ListingGadget) HandleDroppedFiles(EventDropFileList());
    return true;
  }
  // Every kind that is not a menu, drop or gadget event goes to the window handler, which is the
  // only place besides the menu that can end the loop.
  if (kind != EventKindGadget) return DispatchWindowEvent(kind, CurrentEventWindow);
  // Gadget events never end the loop.
  DispatchGadget(CurrentEventGadget, CurrentEventType);
  return true;
}

void MainEventLoop() {
  // LastTopIndex starts from 0 at each entry into the loop.
  LastTopIndex = 0;
  while (!TerminationRequested()) {
    MarkStep();
    // The engine makes a new scroll bar at the end of every listing.
    BindListScrollBar();
    // A second start's hand-over runs only here, between commands.
    HandlePendingHandOvers();
    // An opener that failed after its command had returned.
    ShowLaterOpenFailures();
    // Blocks until the next event, then dispatches its kind; a false answer ends the loop at once.
    if (!DispatchEvent(WaitWindowEvent())) break;
    // Checked after every event: an UpdateReady of 1 ends the loop even when the event itself
    // asked to go on.
    if (UpdateReady == 1) break;
  }
}
