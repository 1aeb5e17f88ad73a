// The dialogs of the main window used as a person uses them: real keys and clicks through Qt to
// the focused widget, checking what the person sees.
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStandardPaths>
#include <QTest>
#include <QElapsedTimer>
#include <QTimer>
#include <QTreeWidget>
#include <QWindow>
#include <functional>

#include "../output/mount_support.h"
#include "../platform/gui_test_support.h"
#include "base/text_table.h"
#include "common/paths.h"
#include "output/html_template.h"
#include "output/print.h"
#include "output/state.h"
#include "platform/gui/gadgets.h"
#include "platform/process.h"
#include "settings_test_support.h"
#include "ui/column_titles_window.h"
#include "ui/file_operation_window.h"
#include "ui/listing_window.h"
#include "ui/option_dependencies.h"
#include "ui/text_input.h"

using namespace uitest;

namespace {

void Press(int window, int gadget, int type = EventTypeLeftClick) {
  PostGadgetEvent(window, gadget, type);
  Pump();
}

// Runs `step` once the program waits inside a dialog (a modal loop of its own) that is open,
// active and has the keyboard focus, as a person would wait for it.
void WhileWaiting(std::function<void()> step) {
  auto* poll = new QTimer(qApp);
  auto* clock = new QElapsedTimer;
  clock->start();
  QObject::connect(poll, &QTimer::timeout, qApp, [poll, clock, step = std::move(step)] {
    QWidget* modal = QApplication::activeModalWidget();
    QWidget* focus = QApplication::focusWidget();
    const bool ready = modal && QApplication::activeWindow() == modal && focus && focus->window() == modal;
    if (!ready && clock->elapsed() < 5000) return;
    poll->stop();
    poll->deleteLater();
    delete clock;
    if (ready) {
      step();
    } else {
      ADD_FAILURE() << "no dialog took the focus";
      // The program must not wait for ever: the dialog's own way out.
      if (modal) QTest::keyClick(modal, Qt::Key_Escape);
    }
  });
  poll->start(20);
}

QWidget* Focused() { return QApplication::focusWidget(); }

// Whether the whole of `w` can be seen: shown, and cut by none of the areas it lies in.
bool WhollyShown(QWidget* w) { return w && w->isVisible() && w->visibleRegion() == QRegion(w->rect()); }

// The window the focused widget lies in.
QWidget* FocusedWindow() { return Focused() ? Focused()->window() : nullptr; }

struct DialogTest : SettingsTest {
  void SetUp() override {
    SettingsTest::SetUp();
    SetDialogsShownOffscreen(true);
    SetActiveWindow(MainWindow);
    QApplication::processEvents();
  }
  void TearDown() override {
    SetDialogsShownOffscreen(false);
    SettingsTest::TearDown();
  }
};

}  // namespace

TEST_F(DialogTest, TheTextBoxTakesKeysWhileItsOwnerWaits) {
  const QString folder = Folder("typed");
  struct Seen {
    bool enabled = false, ownerBlocked = false, owned = false;
    QString title;
  } seen;
  // The path button: type a folder and press Return.
  WhileWaiting([&] {
    QWidget* box = FocusedWindow();
    ASSERT_TRUE(box);
    seen.enabled = Focused()->isEnabled() && box->isEnabled();
    seen.title = box->windowTitle();
    seen.owned = box->windowHandle() && box->windowHandle()->transientParent() == WindowWidget(MainWindow)->windowHandle();
    seen.ownerBlocked = QApplication::activeModalWidget() == box;
    // A click on the main window's start button meanwhile is not carried out, now or later.
    QTest::mouseClick(GadgetWidget(StartButton), Qt::LeftButton);
    QTest::keyClicks(Focused(), NoSlash(folder));
    QTest::keyClick(Focused(), Qt::Key_Return);
  });
  Press(MainWindow, TypePathButton);
  EXPECT_TRUE(seen.enabled) << "the box opened disabled";
  EXPECT_EQ(seen.title, T(Text::GAD00093));
  EXPECT_TRUE(seen.owned);
  EXPECT_TRUE(seen.ownerBlocked);
  EXPECT_EQ(StartFolder, folder);
  EXPECT_EQ(PendingWindowEvents(), 0);
  EXPECT_TRUE(WindowWidget(MainWindow)->isEnabled());
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);

  // Escape gives the empty text even with text typed; so do Cancel and the OK of an empty field.
  const auto answer = [](std::function<void()> step) {
    WhileWaiting(std::move(step));
    return RequestText("Title", "Prompt", "default", 300);
  };
  EXPECT_EQ(answer([] {
              QTest::keyClicks(Focused(), "more");
              QTest::keyClick(Focused(), Qt::Key_Escape);
            }),
            QString());
  EXPECT_EQ(answer([] { QTest::keyClick(Focused(), Qt::Key_Enter); }), "default");
  const auto click = [](const QString& caption) {
    for (auto* button : FocusedWindow()->findChildren<QPushButton*>())
      if (button->text() == caption) QTest::mouseClick(button, Qt::LeftButton);
  };
  EXPECT_EQ(answer([&] {
              QTest::keyClick(Focused(), Qt::Key_End);
              QTest::keyClicks(Focused(), "!");
              click("OK");
            }),
            "default!");
  EXPECT_EQ(answer([&] { click("Cancel"); }), QString());
}

TEST_F(DialogTest, TheTweaksBoxShowsOkAsTheDefaultButton) {
  struct Seen {
    bool okDefault = false, cancelDefault = true;
    QColor okEdge, cancelEdge;
  } seen;
  WhileWaiting([&] {
    QPushButton *ok = nullptr, *cancel = nullptr;
    for (auto* button : FocusedWindow()->findChildren<QPushButton*>())
      (button->text() == "OK" ? ok : cancel) = button;
    if (ok && cancel) {
      seen.okDefault = ok->isDefault();
      seen.cancelDefault = cancel->isDefault();
      // Just inside the frame, half-way down the left edge.
      seen.okEdge = ok->grab().toImage().pixelColor(1, ok->height() / 2);
      seen.cancelEdge = cancel->grab().toImage().pixelColor(1, cancel->height() / 2);
    }
    QTest::keyClick(Focused(), Qt::Key_Escape);
  });
  PostMenuEvent(MainWindow, MenuTweaks);
  Pump();
  EXPECT_TRUE(seen.okDefault);
  EXPECT_FALSE(seen.cancelDefault);
  const QColor highlight = QApplication::palette().color(QPalette::Highlight);
  EXPECT_EQ(seen.okEdge, highlight) << "OK is not drawn as the default button";
  EXPECT_NE(seen.cancelEdge, highlight);
}

TEST_F(DialogTest, PageLayoutLiesOverItsOwnerAndEscapeCancels) {
  AddHeaderText = "kept";
  AddBordersTop = 7;
  Press(MainWindow, PageLayoutLink);
  ASSERT_TRUE(IsWindow(PageLayoutWindow));
  QWidget* dialog = WindowWidget(PageLayoutWindow);
  QApplication::processEvents();
  ASSERT_TRUE(dialog->windowHandle());
  EXPECT_EQ(dialog->windowHandle()->transientParent(), WindowWidget(MainWindow)->windowHandle());
  EXPECT_EQ(dialog->windowType(), Qt::Dialog);
  const QPoint centre = dialog->frameGeometry().center(), ownerCentre = WindowWidget(MainWindow)->frameGeometry().center();
  EXPECT_LE(std::abs(centre.x() - ownerCentre.x()), 4);
  EXPECT_LE(std::abs(centre.y() - ownerCentre.y()), 40);

  // The header field has the keys; Escape closes the window and keeps the old values.
  SetActiveWindow(PageLayoutWindow);
  QApplication::processEvents();
  ASSERT_EQ(Focused(), GadgetWidget(346));
  QTest::keyClicks(Focused(), " changed");
  EXPECT_EQ(GetGadgetText(346), "kept changed");
  QTest::keyClick(Focused(), Qt::Key_Escape);
  Pump();
  EXPECT_FALSE(IsWindow(PageLayoutWindow));
  EXPECT_EQ(AddHeaderText, "kept");
  EXPECT_EQ(AddBordersTop, 7);

  // OK closes it and keeps the values.
  Press(MainWindow, PageLayoutLink);
  SetActiveWindow(PageLayoutWindow);
  QApplication::processEvents();
  QTest::keyClicks(Focused(), "!");
  QTest::mouseClick(GadgetWidget(PageLayoutOkButton), Qt::LeftButton);
  Pump();
  EXPECT_FALSE(IsWindow(PageLayoutWindow));
  EXPECT_EQ(AddHeaderText, "kept!");

  // OK is the default button: Return in a field, in a margin or on a box presses it; Return on
  // Cancel, which has the focus then, presses Cancel.
  struct Case {
    int gadget;  // with the focus
    const char* typed;
    QString kept;
  };
  const Case cases[] = {{346, "?", "kept!?"}, {350, "", "kept!?"}, {HeaderAlignCombo, "", "kept!?"},
                        {PageLayoutCancelButton, "", "kept!?"}, {346, "#", "kept!?#"}};
  for (const Case& c : cases) {
    Press(MainWindow, PageLayoutLink);
    SetActiveWindow(PageLayoutWindow);
    QApplication::processEvents();
    ASSERT_TRUE(qobject_cast<QPushButton*>(GadgetWidget(PageLayoutOkButton))->isDefault());
    if (c.gadget == PageLayoutCancelButton) QTest::keyClicks(Focused(), "lost");
    SetActiveGadget(c.gadget);
    QTest::keyClicks(Focused(), c.typed);
    QTest::keyClick(Focused(), Qt::Key_Return);
    Pump();
    EXPECT_FALSE(IsWindow(PageLayoutWindow)) << c.gadget;
    EXPECT_EQ(AddHeaderText, c.kept) << c.gadget;
  }
}

TEST_F(DialogTest, EscapeClosesTheFolderTreeWindow) {
  const QString chosen = Folder("tree");
  StartFolder = chosen;
  SetGadgetText(FolderTreeGadget, chosen);
  Press(MainWindow, TreeWindowButton);
  ASSERT_TRUE(IsWindow(FolderTreeWindow));
  EXPECT_EQ(WindowWidget(FolderTreeWindow)->windowHandle()->transientParent(), WindowWidget(MainWindow)->windowHandle());
  SetActiveWindow(FolderTreeWindow);
  QApplication::processEvents();
  ASSERT_EQ(Focused(), GadgetWidget(TreeWindowTree));
  QTest::keyClick(Focused(), Qt::Key_Escape);
  Pump();
  EXPECT_FALSE(IsWindow(FolderTreeWindow));
  EXPECT_EQ(StartFolder, chosen);
}

TEST_F(DialogTest, SaveDialogsStartInAnExistingFolderWithAPlainName) {
  struct Case {
    QString defaultFile;
    QString folder;  // where the dialog opens
    QString name;    // what its name field holds
  };
  const QString docs = Folder("docs");
  const Case cases[] = {
      {dir.file("docs/listing.pdf"), NoSlash(docs), "listing.pdf"},
      // The documents folder does not exist: its nearest existing parent, never a relative path.
      {dir.file("gone/Documents/configuration.tbu"), NoSlash(dir.path()), "configuration.tbu"},
      {"configuration.tbu", "", "configuration.tbu"},
  };
  for (const Case& c : cases) {
    QString folder, name;
    WhileWaiting([&] {
      auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      ASSERT_TRUE(dialog);
      folder = dialog->directory().absolutePath();
      auto* field = dialog->findChild<QLineEdit*>("fileNameEdit");
      ASSERT_TRUE(field);
      name = field->text();
      QTest::keyClick(field, Qt::Key_Return);
    });
    const QString chosen = SaveFileRequester("Save", c.defaultFile, "PDF (*.pdf)|*.pdf", 0);
    if (!c.folder.isEmpty()) {
      EXPECT_EQ(folder, c.folder) << c.defaultFile.toStdString();
      EXPECT_EQ(chosen, c.folder + u'/' + c.name);
    } else {
      EXPECT_TRUE(QFileInfo(folder).isDir() && QDir::isAbsolutePath(folder));
    }
    EXPECT_EQ(name, c.name) << c.defaultFile.toStdString();
    EXPECT_TRUE(QDir::isAbsolutePath(chosen)) << chosen.toStdString();
  }
}

// The file dialogs show a folder from its entries alone: no file in it is opened, not even one
// whose name says nothing of its type (in /proc, reading such a file may never return). Seen by
// the kernel's own record of every open in the folder.
TEST_F(DialogTest, TheFileDialogsNeverOpenAFileOfTheFolderShown) {
  const QString shown = Folder("shown");
  WriteFile(shown + "data", QByteArray("\x89PNG\r\n\x1a\n", 8) + QByteArray(64, '\0'));
  WriteFile(shown + "script", "#!/bin/sh\necho hello\n");
  WriteFile(shown + "notes.unknownext", "plain words");
  WriteFile(shown + "page.htm", "<html></html>");
  QDir().mkpath(shown + "sub");
  const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  ASSERT_GE(::inotify_add_watch(watch, NativePath(shown).c_str(), IN_OPEN | IN_ACCESS), 0);
  auto filesOpened = [watch] {
    QStringList names;
    alignas(struct inotify_event) char buffer[8192];
    for (;;) {
      const ssize_t n = ::read(watch, buffer, sizeof buffer);
      if (n <= 0) break;
      for (ssize_t at = 0; at < n;) {
        const auto* e = reinterpret_cast<const struct inotify_event*>(buffer + at);
        if (!(e->mask & IN_ISDIR) && e->len > 0) names << QString::fromUtf8(e->name);
        at += ssize_t(sizeof(struct inotify_event) + e->len);
      }
    }
    return names;
  };
  const char* const kinds[] = {"save", "open", "folder"};
  for (int kind = 0; kind < 3; ++kind) {
    const int wanted = kind == 2 ? 1 : 5;  // the folder dialog shows folders only
    int rows = 0;
    WhileWaiting([&] {
      auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      ASSERT_TRUE(dialog);
      // The details show each entry's type too; the rows, icons and types come from a reader
      // thread: time for all of them.
      dialog->setViewMode(QFileDialog::Detail);
      auto* model = dialog->findChild<QFileSystemModel*>();
      ASSERT_TRUE(model);
      QElapsedTimer clock;
      clock.start();
      while (model->rowCount(model->index(shown)) < wanted && clock.elapsed() < 5000) QTest::qWait(20);
      rows = model->rowCount(model->index(shown));
      for (int r = 0; r < rows; ++r) {
        model->index(r, 0, model->index(shown)).data(Qt::DecorationRole);
        model->index(r, 2, model->index(shown)).data(Qt::DisplayRole);
      }
      QTest::qWait(1000);
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    });
    if (kind == 0) EXPECT_EQ(SaveFileRequester("Save", shown + "list.txt", "All (*)|*", 0), "");
    else if (kind == 1) EXPECT_EQ(OpenFileRequester("Open", shown + "script", "All (*)|*", 0), "");
    else EXPECT_EQ(PathRequester("Folder", shown), "");
    EXPECT_EQ(rows, wanted) << kinds[kind] << " dialog: the folder was not shown";
    EXPECT_EQ(filesOpened().join(", ").toStdString(), "") << kinds[kind] << " dialog";
  }
  ::close(watch);
}

// A folder where the list could not be saved is not where the save dialog opens next time: the
// documents folder is; a file chosen there again on purpose brings the folder back.
TEST_F(DialogTest, AFolderWhereTheSaveFailedIsNotOfferedAgain) {
  mounttest::TmpfsMount readOnly;
  REQUIRE_MOUNT(readOnly);
  ASSERT_TRUE(readOnly.ReadOnly(true));
  const QString data = Folder("data");
  WriteFile(data + "a.txt", "a");
  ClearGadgetItems(ChosenColumnsList);
  for (const ColumnDefinition& d : ColumnList)
    if (d.columnId == "BASE Name")
      SetGadgetItemData(ChosenColumnsList, AddGadgetItem(ChosenColumnsList, -1, d.description), ItemDataOf(&d));
  StartFolder = data;
  SetDialogsShownOffscreen(false);  // the listing's notes, if any, need nobody
  StartListing();
  Pump();
  SetDialogsShownOffscreen(true);
  ASSERT_GT(CountGadgetItems(ListingGadget), 0);
  const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  const QString fallback = QFileInfo(documents).isDir() ? documents : QDir::homePath();

  // Where the save dialog opens; `answer` is typed there, and its failure's message answered.
  auto saveOpensIn = [&](const QString& answer, bool fails) {
    QString folder;
    WhileWaiting([&] {
      auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      ASSERT_TRUE(dialog);
      folder = dialog->directory().absolutePath();
      auto* field = dialog->findChild<QLineEdit*>("fileNameEdit");
      ASSERT_TRUE(field);
      field->setText(answer);
      QTest::keyClick(field, Qt::Key_Return);
    });
    if (fails) ScriptRequesterAnswer(AnswerOk);
    RequesterLog().clear();
    Press(MainWindow, SaveAsFileButton);
    EXPECT_EQ(RequesterLog().join("").contains(T(Text::TXT00093)), fails) << answer.toStdString();
    return folder.toStdString();
  };
  ExportDateiName = data + "list.txt";
  EXPECT_EQ(saveOpensIn(readOnly.file("list.txt"), true), NoSlash(data).toStdString());
  EXPECT_EQ(saveOpensIn(readOnly.file("again.txt"), true), fallback.toStdString()) << "the failed folder was offered";
  EXPECT_EQ(saveOpensIn(data + "list.txt", false), fallback.toStdString()) << "the failed folder was offered";
  EXPECT_EQ(saveOpensIn(data + "list2.txt", false), NoSlash(data).toStdString()) << "after a save that worked";
  EXPECT_TRUE(QFileInfo::exists(data + "list.txt"));
  // Chosen again on purpose, the folder is offered once more when the save there works.
  ASSERT_TRUE(readOnly.ReadOnly(false));
  ExportDateiName = readOnly.file("list.txt");
  NoteFailedSave(ExportDateiName);
  EXPECT_EQ(saveOpensIn(readOnly.file("list.txt"), false), fallback.toStdString());
  EXPECT_EQ(saveOpensIn(readOnly.file("list2.txt"), false), NoSlash(readOnly.path()).toStdString());
}

// Settings others may have changed are never copied into a configuration: Ctrl+S says so at once,
// before the user spends a choice of name on a save that is refused, and no file dialog opens.
TEST_F(DialogTest, SaveConfigurationRefusesASettingsFolderOthersMayChangeBeforeItsDialog) {
  AppDataDir = Folder("open-to-others");
  ASSERT_EQ(::chmod(NativePath(NoSlash(AppDataDir)).c_str(), 0777), 0);
  QStringList opened;
  WhileWaiting([&] {
    QWidget* modal = QApplication::activeModalWidget();
    opened << (qobject_cast<QFileDialog*>(modal) ? "file dialog" : qobject_cast<QMessageBox*>(modal) ? "message" : "other");
    QTest::keyClick(Focused(), Qt::Key_Escape);
  });
  SetActiveWindow(MainWindow);
  QApplication::processEvents();
  RequesterLog().clear();
  QTest::keyClick(Focused(), Qt::Key_S, Qt::ControlModifier);
  Pump();
  EXPECT_EQ(opened, QStringList{"message"});
  ASSERT_EQ(RequesterLog().size(), 1);
  const QString& said = RequesterLog().first();
  // What is refused and why: no file name was chosen.
  EXPECT_TRUE(said.contains(T(Text::TXT00146a) + "\r\n" + NoSlash(AppDataDir) + "\r\nother users can write in it; ")) << said.toStdString();
  EXPECT_FALSE(said.contains(T(Text::TXT00146))) << said.toStdString();
  EXPECT_EQ(QDir(dir.path()).entryList({"*.tbu"}, QDir::Files), QStringList());
  EXPECT_EQ(QDir(AppDataDir).entryList(QDir::Files | QDir::Hidden), QStringList()) << "nothing saved there";
}

// At a large interface scale the dialogs larger than the screen (the column titles editor, the
// file-operation window) open inside its available area and lay their gadgets out to the room
// there is (on a screen too small for that, the gadgets above the buttons scroll), and Tab (or
// the window's first focus) reaches the buttons at their bottom, whole.
TEST_F(DialogTest, DialogsLargerThanTheScreenFitItAndScrollToTheFocus) {
  const QRect area = WindowWidget(MainWindow)->screen()->availableGeometry();
  ScaleFactor = 2.0f;
  DefaultWindowWidth = 976 * 2, DefaultWindowHeight = 746 * 2;
  struct Case {
    int window, button;
    std::function<void()> open, close;
  };
  const Case cases[] = {
      {ColumnTitlesWindow, ColumnTitlesCancelButton, [] { Press(MainWindow, ColumnTitlesButton); }, CloseColumnTitlesWindow},
      {FileOperationWindow, FileOpStartButton, OpenFileOperationWindow, CloseFileOperationWindow},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.window);
    c.open();
    ASSERT_TRUE(IsWindow(c.window));
    QWidget* dialog = WindowWidget(c.window);
    SetActiveWindow(c.window);
    QApplication::processEvents();
    EXPECT_TRUE(area.contains(dialog->frameGeometry())) << dialog->frameGeometry().width() << "x" << dialog->frameGeometry().height();
    QWidget* button = GadgetWidget(c.button);
    for (int i = 0; i < 10 && Focused() != button; ++i) QTest::keyClick(Focused(), Qt::Key_Tab);
    ASSERT_EQ(Focused(), button);
    EXPECT_TRUE(WhollyShown(button));
    c.close();
  }
  ScaleFactor = 1.0f;
  DefaultWindowWidth = 976, DefaultWindowHeight = 600;
}

// Escape closes the HTML template editor as Cancel does, also with the focus in its text.
TEST_F(DialogTest, EscapeClosesTheHtmlTemplateEditorAndKeepsTheTemplate) {
  HtmlTemplateText = "<html>kept</html>";
  Press(MainWindow, HtmlTemplateLink);
  ASSERT_TRUE(IsWindow(HtmlTemplateWindow));
  SetActiveWindow(HtmlTemplateWindow);
  QApplication::processEvents();
  ASSERT_EQ(FocusedWindow(), WindowWidget(HtmlTemplateWindow));
  QTest::keyClicks(Focused(), "typed");
  QTest::keyClick(Focused(), Qt::Key_Escape);
  Pump();
  EXPECT_FALSE(IsWindow(HtmlTemplateWindow));
  EXPECT_EQ(HtmlTemplateText, "<html>kept</html>");
}

namespace {

// The window at a large interface scale on a small screen: the suite runs these cases once more
// at scale 2 on screens of 1366 x 768 and 1600 x 1000 (at scale 1 they hold as well). A listing
// of three files is on show.
struct LargeScale : DialogTest {
  QString data;
  void SetUp() override {
    DialogTest::SetUp();
    LayoutDefaults();
    data = Folder("data");
    ClearGadgetItems(ChosenColumnsList);
    for (const ColumnDefinition& d : ColumnList)
      if (d.columnId == "BASE Name")
        SetGadgetItemData(ChosenColumnsList, AddGadgetItem(ChosenColumnsList, -1, d.description), ItemDataOf(&d));
    ListData();
  }
  void ListData() {
    for (const char* name : {"a.txt", "b.txt", "c.txt"}) WriteFile(data + name, name);
    StartFolder = data;
    SetDialogsShownOffscreen(false);  // the listing's notes, if any, need nobody
    StartListing();
    Pump();
    SetDialogsShownOffscreen(true);
    ASSERT_EQ(ListingRows().filter(".txt").size(), 3);
  }
  static QRect Area() { return WindowWidget(MainWindow)->screen()->availableGeometry(); }
};

}  // namespace

// A click on an entry's tick box unticks it, the start button and the bars are in view and on
// the screen, and the run started by a click on the start button leaves that entry alone.
TEST_F(LargeScale, AClickUnticksAnEntryAndTheRunLeavesItAlone) {
  const QString target = Folder("target");
  struct Case {
    const char* mode;
    QString target;
  };
  for (const Case& c : {Case{"Delete", QString()}, Case{"Move", target}}) {
    SCOPED_TRACE(c.mode);
    ListData();
    struct Seen {
      QList<bool> ticked;
      bool onScreen = false, startShown = false, barsShown = false;
    } seen;
    ClearWindowEvents();
    OpenFileOperationWindow();
    ASSERT_TRUE(IsWindow(FileOperationWindow));
    QTimer::singleShot(0, [&] {
      SetActiveWindow(FileOperationWindow);
      QApplication::processEvents();
      auto* list = qobject_cast<QTreeWidget*>(GadgetWidget(FileOpEntryList));
      for (int row = 0; row < list->topLevelItemCount(); ++row)
        if (list->topLevelItem(row)->text(1) == "b.txt") guitest::ScreenClick(list->viewport(), guitest::CheckBoxCentre(list, row));
      for (int row = 0; row < list->topLevelItemCount(); ++row)
        seen.ticked << bool(GetGadgetItemState(FileOpEntryList, row) & ItemChecked);
      seen.onScreen = Area().contains(WindowWidget(FileOperationWindow)->frameGeometry());
      seen.startShown = WhollyShown(GadgetWidget(FileOpStartButton));
      seen.barsShown = WhollyShown(GadgetWidget(FileOpProgressBar)) &&
                       (c.mode != QLatin1String("Move") || WhollyShown(GadgetWidget(FileOpFileProgressBar)));
      guitest::ScreenClick(GadgetWidget(FileOpStartButton));
    });
    // Closed once the run is over.
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&] {
      if (!IsWindow(FileOperationWindow) || !IsGadgetDisabled(FileOpStartButton) || InLongLoopPoll()) return;
      closer.stop();
      PostWindowEvent(EventKindCloseWindow, FileOperationWindow);
    });
    closer.start(5);
    ScriptRequesterAnswer(AnswerOk);  // the note that the listing is emptied
    EXPECT_EQ(RunFileOperation(c.mode, c.mode, c.target), 1);
    EXPECT_EQ(seen.ticked, QList<bool>({true, false, true}));
    EXPECT_TRUE(seen.onScreen);
    EXPECT_TRUE(seen.startShown);
    EXPECT_TRUE(seen.barsShown);
    EXPECT_TRUE(QFile::exists(data + "b.txt"));
    EXPECT_FALSE(QFile::exists(data + "a.txt"));
    EXPECT_FALSE(QFile::exists(data + "c.txt"));
    EXPECT_EQ(QFile::exists(target + "a.txt"), c.target == target);
    EXPECT_FALSE(QFile::exists(target + "b.txt"));
  }
}

// Every file dialog lies within the screen's available area, over its owner: the folder view
// gives way, the type list and the buttons are whole, and a click on Cancel cancels.
TEST_F(LargeScale, TheFileDialogsFitTheScreen) {
  struct Case {
    const char* name;
    std::function<void()> open;
    int answer = 0;  // given to a question on the way
  };
  const auto menu = [](int item) { return [item] { PostMenuEvent(MainWindow, item), Pump(); }; };
  const auto press = [](int gadget) { return [gadget] { Press(MainWindow, gadget); }; };
  const Case cases[] = {
      {"save configuration", menu(MenuSaveConfiguration)},
      {"open configuration", menu(MenuOpenConfiguration)},
      {"PDF", press(PdfButton)},
      {"HTML", press(HtmlButton)},
      {"save as file", press(SaveAsFileButton)},
      {"editor", press(EditorChoiceLink)},
      {"target folder", press(TargetFolderButton), AnswerOk},
      {"folder of the text files", press(TextPerFileButton), AnswerYes},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    struct Seen {
      bool shown = false, onScreen = false, owned = false, enabled = false, typesWhole = false, buttonsWhole = false;
    } seen;
    WhileWaiting([&] {
      auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      ASSERT_TRUE(dialog);
      seen.shown = true;
      seen.onScreen = Area().contains(dialog->frameGeometry());
      seen.owned = dialog->windowHandle()->transientParent() == WindowWidget(MainWindow)->windowHandle();
      seen.enabled = dialog->isEnabled();
      seen.typesWhole = WhollyShown(dialog->findChild<QComboBox*>("fileTypeCombo"));
      auto* buttons = dialog->findChild<QDialogButtonBox*>("buttonBox");
      seen.buttonsWhole = WhollyShown(buttons);
      if (!buttons) return QTest::keyClick(Focused(), Qt::Key_Escape);
      guitest::ScreenClick(buttons->button(QDialogButtonBox::Cancel));
    });
    // The user's click on the main window made it the active one.
    SetActiveWindow(MainWindow);
    QApplication::processEvents();
    RequesterLog().clear();
    if (c.answer) ScriptRequesterAnswer(c.answer);
    c.open();
    EXPECT_TRUE(seen.shown);
    EXPECT_TRUE(seen.onScreen);
    EXPECT_TRUE(seen.owned);
    EXPECT_TRUE(seen.enabled);
    EXPECT_TRUE(seen.typesWhole);
    EXPECT_TRUE(seen.buttonsWhole);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_EQ(RequesterLog().size(), c.answer ? 1 : 0) << RequesterLog().join(" | ").toStdString();
  }
}

// Every dialog of the output and column pages lies within the screen's available area, over its
// owner, with each of its buttons whole on the screen: the program's own give their list or text
// up first; the toolkit's print dialogs (and the dialogs they open) scroll what lies above their
// buttons and take the room they need where there is room, the print dialog also once it shows
// its options; a message too high for the screen widens, and scrolls where even that is not
// enough. A click on Cancel (or OK) closes each.
TEST_F(LargeScale, EveryDialogFitsTheScreenWithItsButtonsInView) {
  struct Seen {
    bool shown = false, onScreen = false, owned = false, enabled = false, roomy = true;
    QStringList cut;  // buttons not wholly in view
  };
  const auto look = [](QWidget* dialog, QWidget* owner, const QList<QAbstractButton*>& buttons, Seen& seen) {
    seen.shown = true;
    seen.onScreen = Area().contains(dialog->frameGeometry());
    seen.owned = dialog->windowHandle()->transientParent() == owner->windowHandle();
    seen.enabled = dialog->isEnabled();
    for (QAbstractButton* button : buttons)
      if (!WhollyShown(button) || !Area().contains(QRect(button->mapToGlobal(QPoint(0, 0)), button->size())))
        seen.cut << button->text();
    // What scrolls shows all it holds, or has (about) all the room there is.
    for (auto* area : dialog->findChildren<QScrollArea*>(Qt::FindDirectChildrenOnly))
      if (area->verticalScrollBar()->maximum() > 0 &&
          dialog->height() < OwnedWindowRoom(MainWindow).height() - dialog->fontMetrics().height())
        seen.roomy = false;
  };
  const auto expect = [](const Seen& seen) {
    EXPECT_TRUE(seen.shown);
    EXPECT_TRUE(seen.onScreen);
    EXPECT_TRUE(seen.owned);
    EXPECT_TRUE(seen.enabled);
    EXPECT_EQ(seen.cut.join(", ").toStdString(), "");
    EXPECT_TRUE(seen.roomy) << "scrolls in less room than there is";
  };
  const auto button = [](int gadget) { return qobject_cast<QAbstractButton*>(GadgetWidget(gadget)); };

  // The program's own, opened by their links and buttons.
  struct Own {
    const char* name;
    int opener, window, ok, cancel;
  };
  for (const Own& c : {Own{"column titles", ColumnTitlesButton, ColumnTitlesWindow, ColumnTitlesOkButton, ColumnTitlesCancelButton},
                       Own{"HTML template", HtmlTemplateLink, HtmlTemplateWindow, HtmlTemplateSaveButton, HtmlTemplateCancelButton},
                       Own{"page layout", PageLayoutLink, PageLayoutWindow, PageLayoutOkButton, PageLayoutCancelButton}}) {
    SCOPED_TRACE(c.name);
    Press(MainWindow, c.opener);
    ASSERT_TRUE(IsWindow(c.window));
    SetActiveWindow(c.window);
    QApplication::processEvents();
    Seen seen;
    look(WindowWidget(c.window), WindowWidget(MainWindow), {button(c.ok), button(c.cancel)}, seen);
    expect(seen);
    guitest::ScreenClick(button(c.cancel));
    Pump();
    EXPECT_FALSE(IsWindow(c.window));
  }

  // The modal ones: the page set-up of the default printer, the print dialog (as it opens, with
  // its options, and its printer's properties), the column titles editor's help, a message longer
  // than any screen.
  enum Then { Nothing, Options, Properties };
  struct Modal {
    const char* name;
    int window, opener;  // a gadget, or none for the long message
    Then then;
    int messages;  // the message boxes among them
  };
  SetGadgetState(DefaultPrinterCheck, 0);
  for (const Modal& c : {Modal{"printer preferences", MainWindow, PrinterPreferencesLink, Nothing, 0},
                         Modal{"print", MainWindow, PrintButton, Nothing, 0}, Modal{"print with its options", MainWindow, PrintButton, Options, 0},
                         Modal{"printer properties", MainWindow, PrintButton, Properties, 0},
                         Modal{"column titles help", ColumnTitlesWindow, ColumnTitlesHelpLink, Nothing, 1},
                         Modal{"long message", MainWindow, -1, Nothing, 1}}) {
    SCOPED_TRACE(c.name);
    if (c.opener == PrinterPreferencesLink && (Print_GetDefaultPrinter().isEmpty() || !FindTool("system-config-printer").isEmpty())) {
      ADD_FAILURE() << "no default printer, or the desktop's printer settings would open instead (scripts/start-cups)";
      continue;
    }
    if (c.window == ColumnTitlesWindow) Press(MainWindow, ColumnTitlesButton);
    ASSERT_TRUE(IsWindow(c.window));
    Seen seen;
    const auto lookAndClose = [&look, &seen](QWidget* owner) {
      auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
      ASSERT_TRUE(dialog);
      auto* box = dialog->findChild<QDialogButtonBox*>();
      ASSERT_TRUE(box);
      look(dialog, owner, box->buttons(), seen);
      QAbstractButton* cancel = box->button(QDialogButtonBox::Cancel);
      guitest::ScreenClick(cancel ? cancel : box->buttons().first());
    };
    WhileWaiting([&] {
      auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
      ASSERT_TRUE(dialog);
      auto* box = dialog->findChild<QDialogButtonBox*>();
      ASSERT_TRUE(box);
      if (c.then == Options) {
        for (QAbstractButton* b : box->buttons())
          if (box->buttonRole(b) == QDialogButtonBox::ResetRole) guitest::ScreenClick(b);
        QTest::qWait(50);
      } else if (c.then == Properties) {
        auto* properties = dialog->findChild<QPushButton*>("properties");
        ASSERT_TRUE(properties);
        WhileWaiting([&] { lookAndClose(dialog); });
        guitest::ScreenClick(properties);
        guitest::ScreenClick(box->button(QDialogButtonBox::Cancel));
        return;
      }
      lookAndClose(WindowWidget(c.window));
    });
    SetActiveWindow(c.window);
    QApplication::processEvents();
    RequesterLog().clear();
    if (c.opener >= 0) Press(c.window, c.opener);
    else MessageRequester(T(Text::TXT00013), QStringLiteral("One line of a long report.\n").repeated(100), ReqOk | ReqIconInfo);
    expect(seen);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_EQ(RequesterLog().size(), c.messages) << RequesterLog().join(" | ").toStdString();
    if (c.window == ColumnTitlesWindow) CloseColumnTitlesWindow();
  }
}

// The file-operation window's bars and its Escape note end at the right margin, as the list above
// them, in a window fitted to a smaller screen; in one of the usual width they keep theirs.
TEST_F(LargeScale, TheFileOperationBarsReachTheWindowsRightMargin) {
  OpenFileOperationWindow();
  ASSERT_TRUE(IsWindow(FileOperationWindow));
  const int listEnd = GadgetX(FileOpEntryList) + GadgetWidth(FileOpEntryList);
  for (int gadget : {FileOpProgressBar, FileOpFileProgressBar, FileOpEscapeText}) {
    SCOPED_TRACE(gadget);
    if (WindowWidth(FileOperationWindow) < DefaultWindowWidth)
      EXPECT_EQ(GadgetX(gadget) + GadgetWidth(gadget), listEnd);
    else
      EXPECT_EQ(GadgetWidth(gadget), 385);
  }
  CloseFileOperationWindow();
}
