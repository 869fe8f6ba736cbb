// The Options dialog: load and OK, enabling rules, numbers, the small buttons, the
// account rename, and the attachment directory windows.
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QToolButton>
#include <QTreeView>
#include <functional>
#include <optional>

#include "common/FixedAudio.h"
#include "ShellDoubles.h"
#include "common/ScriptedPrompts.h"
#include "common/TestMain.h"
#include "shell/Accounts.h"
#include "shell/OptionsLogic.h"
#include "shell/PasswordVault.h"
#include "shell/SettingsIO.h"
#include "shell/windows/fDirectory.h"
#include "shell/windows/fNewDir.h"
#include "shell/windows/fOptions.h"

using namespace torvel;
using namespace torvel::test;

namespace {

// These two names pick the settings file: IniOf(T) reads TORVEL.ini and IniOf(PH) reads
// PostHaven.ini. The rename tests compare both, since a rename that is refused or cancelled must
// leave neither changed.
const QString T = QStringLiteral("TORVEL");
const QString PH = QStringLiteral("PostHaven");
const QString kNotSaved = QStringLiteral("Changes not saved.");
const QString kOptionsTitle = QStringLiteral("TORVEL - Options");
const QString kRenameTitle = QStringLiteral("TORVEL - Username Error");

// The parts are joined as they are, without cleaning, so a test that compares the result with a
// path the program has cleaned puts it through QDir::cleanPath first.
QString Mail(const QString& rest) { return Session::ProgramDir() + QStringLiteral("/Mail/") + rest; }

// A keyring that can be told to stop answering after the fact.
std::shared_ptr<MemoryVault> VaultOf(Session& s) { return std::static_pointer_cast<MemoryVault>(s.Vault); }

// An account on disk and in the settings, logged in: its mail directory, its list
// entry, every key saved, the password "secret" remembered in the keyring (or, where
// there is no keyring, scrambled in the settings as the user agreed).
void MakeAccount(Session& s, const QString& name, bool keyring = true) {
  // A vault that is already there is kept, so calling this twice on one session puts both accounts
  // into the same keyring. VaultOf casts without a check, so a vault set beforehand has to be a
  // MemoryVault.
  if (!s.Vault) s.Vault = std::make_shared<MemoryVault>();
  // This switches the whole vault, not one account's entry. When several accounts are made on one
  // session, the last call decides whether the keyring answers.
  VaultOf(s)->reachable = keyring;
  s.AudioProbe = test::Audio(true);
  ScriptedPrompts quiet;
  // Both directories have to be on disk, not just named in the settings: the rename test looks for
  // the moved Inbox, and newDirectoryThatCannotBeMade opens a file inside the attachment
  // directory, which QFile would not create for it.
  QDir().mkpath(Mail(name + QStringLiteral("/Inbox")));
  QDir().mkpath(Mail(name + QStringLiteral("/Attachment")));
  AddUserToList(s, name);
  // Loading comes before the password is set because it fills CurrentPassword too, as the end of
  // renameMovesEverything shows; done afterwards it would replace "secret".
  LoadUserSettings(s, quiet, name);
  s.CurrentPassword = QStringLiteral("secret");
  s.Settings.RememberPassword = QStringLiteral("True");
  SaveUserSettings(s);
  // The question comes up while the password is being stored, so its answer has to be queued
  // before StoreUserPassword runs. With a reachable keyring nothing is queued.
  if (!keyring)
    quiet.ExpectMsgContaining(QStringLiteral("no keyring on this desktop"), QStringLiteral("TORVEL - Remember Password"),
                              Answer::Yes);
  StoreUserPassword(s, quiet, s.CurrentPassword);
  ReadUserList(s);
  // The folder a refill is expected to name: sortOrderChangeRefillsTheList waits for
  // "FillMessageList Inbox".
  s.CurrentFolder = QStringLiteral("Inbox");
}

// Reads what is in the store, not what the session holds in memory. The section is built from
// CurrentUser, so after a rename the same call looks under the new name. A missing key gives
// "<absent>", which keeps it apart from a key stored with empty text.
QString Stored(Session& s, const QString& section, const QString& key) {
  return s.Store.Read(T, s.CurrentUser + QLatin1Char('\\') + section, key, QStringLiteral("<absent>"));
}

// Everything of one application's settings file, for "nothing changed" checks.
QByteArray IniOf(const QString& app) {
  // A file that is missing or cannot be opened gives an empty array, so two snapshots of a file
  // that was never written compare equal.
  QFile f(SettingsStore::Directory() + QLatin1Char('/') + app + QStringLiteral(".ini"));
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The Options dialog with the system dialogs behind its small buttons answered by the
// test (each left unset runs the real one).
class ScriptedOptions : public fOptions {
 public:
  using fOptions::fOptions;
  // Each hook takes the place of one virtual call that would otherwise open a window or make a
  // sound. For the two choosers std::nullopt means the user cancelled.
  std::function<std::optional<QColor>(const QColor&)> chooseColour;
  std::function<std::optional<QFont>(const QFont&)> chooseFont;
  std::function<void(const QString&)> playSound;
  std::function<void()> runAttachmentLocation;

 protected:
  // The fallback names the base class explicitly; a plain ChooseColour(preset) would come back to
  // this override and recurse without end. The other overrides do the same.
  std::optional<QColor> ChooseColour(const QColor& preset) override {
    return chooseColour ? chooseColour(preset) : fOptions::ChooseColour(preset);
  }
  std::optional<QFont> ChooseFont(const QFont& preset) override {
    return chooseFont ? chooseFont(preset) : fOptions::ChooseFont(preset);
  }
  void PlaySound(const QString& path) override {
    if (playSound) playSound(path);
    else fOptions::PlaySound(path);
  }
  void RunAttachmentLocation() override {
    if (runAttachmentLocation) runAttachmentLocation();
    else fOptions::RunAttachmentLocation();
  }
};

// The Attachment Location window with its New Directory window driven by the test.
class ScriptedDirectory : public fDirectory {
 public:
  using fDirectory::fDirectory;
  // Left unset, the button opens the real window, which would wait for a user.
  std::function<void()> runNewDirectory;

 protected:
  void RunNewDirectory() override {
    if (runNewDirectory) runNewDirectory();
    else fDirectory::RunNewDirectory();
  }
};

}  // namespace

// Qt Test runs each private slot as a test, except init(), which it calls before every test and
// every data row, and the slots ending in _data, which supply the rows for the test of the same
// name.
class TestOptions : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // The current directory belongs to the whole process, and attachmentLocation leaves it in a
  // directory it has made. Setting it again for each row keeps one test from deciding where the
  // next one's directory window opens.
  void init() {
    ResetHome();
    QDir::setCurrent(Session::ProgramDir());
  }

  // ---- load and OK ----

  // Each setting goes through the dialog unchanged (numbers take their stored form);
  // a key never stored is saved with its default. stored null: not stored.
  void roundTrip_data() {
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("saved");
    QTest::addColumn<QString>("box");  // the check box that shows a yes/no setting
    // The stored value is part of the row's name, so the two rows for "Leave Mail On Server"
    // ("True" and "true") can be told apart in a report. A null value is shown as "(none)", since
    // qPrintable would print nothing for it.
    auto row = [](const char* sec, const char* key, const QString& stored, const QString& saved,
                  const char* box = "") {
      QTest::addRow("%s/%s=%s", sec, key, stored.isNull() ? "(none)" : qPrintable(stored))
          << QString::fromLatin1(sec) << QString::fromLatin1(key) << stored << saved << QString::fromLatin1(box);
    };
    // For settings whose text has to come back exactly as it was stored.
    auto same = [&](const char* sec, const char* key, const char* v, const char* box = "") {
      row(sec, key, QString::fromUtf8(v), QString::fromUtf8(v), box);
    };
    same("SERVER", "POP3", "pop.example.org");
    same("SERVER", "SMTP", "smtps://smtp.example.org");
    same("SERVER", "Check Every", "25");
    same("SERVER", "Check Mail", "True", "oCheckMail");
    same("SERVER", "Check On Startup", "True", "oCheckOnStartup");
    same("SERVER", "Leave Mail On Server", "True", "oLeaveMailOnServer");
    same("SERVER", "GMT", "-0500");
    same("USER INFO", "Real Name", "Bob Brown");
    same("USER INFO", "Reply Address", "bob@example.org");
    same("USER INFO", "Signature File", "/home/bob/sig.txt");
    same("USER INFO", "Company Name", "Brown & Co");
    same("USER INFO", "Remember Password", "True", "oRememberPassword");
    same("USER INFO", "Secure", "True", "oSecure");
    same("FOLDERS", "Fonts", "DejaVu Serif");
    same("FOLDERS", "Font Size", "8.25");
    // The line width and the colours are saved with a leading blank, so "72" comes back as " 72",
    // while a value already in that form, such as " 65280" below, stays as it is. The font size
    // and the encoding are saved without the blank.
    row("FOLDERS", "Line Width", QStringLiteral("72"), QStringLiteral(" 72"));
    // Colours are numbers with red in the lowest byte, then green, then blue: 255 is pure red,
    // 65280 (255 * 256) pure green, and the default link colour 16711680 (255 * 65536) pure blue.
    row("FOLDERS", "Link Color", QStringLiteral("255"), QStringLiteral(" 255"));
    row("FOLDERS", "Text Color", QStringLiteral(" 65280"), QStringLiteral(" 65280"));
    // A yes/no setting without a check box name, as is "Sort Ascending" below. With the name
    // empty, roundTrip checks only the saved text and does not write the opposite into the other
    // settings.
    same("FOLDERS", "Format When Read", "False");
    same("FOLDERS", "Prefer Plain Text", "True", "oPreferPlainText");
    same("FOLDERS", "Sort Order", "Sender");
    same("FOLDERS", "Sort Ascending", "False");
    same("Miscellaneous", "Attachment Directory", "/tmp/attachments");
    same("Miscellaneous", "New Mail Sound", "/usr/share/sounds/ding.wav");
    same("Miscellaneous", "Play Mail Sound", "True", "oPlaySound");
    same("Miscellaneous", "Show Status Window", "False", "oShowStatus");
    same("Miscellaneous", "Empty Trash on Exit", "False", "oEmptyTrash");
    same("Miscellaneous", "Apply Rules", "True", "oUseFilters");
    same("Miscellaneous", "Apply Sent Rules", "True", "oFilterSent");
    same("Miscellaneous", "New Mail Window", "True", "oNewWindow");
    same("SEND", "Send RTF", "True", "oSendRTF");
    same("SEND", "Confirm Delivery", "True", "oConfirmDelivery");
    same("SEND", "Confirm Read", "True", "oConfirmRead");
    same("SEND", "Forward/Reply Character", "-> ");
    same("SEND", "Reply As Attachment", "False", "oReplyAttachment");
    same("SEND", "Attachment Encoding", "2");  // shown as stored, not reset to Base 64
    same("Sys Tray", "Tray Folder", "Inbox\\Family");
    same("Sys Tray", "Tray Read Only", "False", "oTrayReadOnly");
    same("PRINT", "Format", "True", "oPrintFormat");
    same("PRINT", "Addressees", "True", "oPrintAddressees");
    same("PRINT", "Miscellaneous", "True", "oPrintMisc");
    same("PRINT", "Message", "False", "oPrintText");
    same("PRINT", "Fonts", "Courier");
    same("PRINT", "Font Size", "12");
    // A yes/no text other than "True" leaves the box unticked.
    row("SERVER", "Leave Mail On Server", QStringLiteral("true"), QStringLiteral("False"), "oLeaveMailOnServer");
    // QString() is null, not merely empty, and that is what keeps roundTrip from writing the key
    // at all.
    row("FOLDERS", "Line Width", QString(), QStringLiteral(" 80"));
    row("FOLDERS", "Link Color", QString(), QStringLiteral(" 16711680"));
    row("SEND", "Attachment Encoding", QString(), QStringLiteral("0"));
    row("SEND", "Forward/Reply Character", QString(), QStringLiteral("> "));
  }
  void roundTrip() {
    QFETCH(QString, section);
    QFETCH(QString, key);
    QFETCH(QString, stored);
    QFETCH(QString, saved);
    QFETCH(QString, box);
    // The account is put together by hand here because MakeAccount saves every key, and then the
    // rows about a key that was never stored would find one.
    Session s;
    s.Vault = std::make_shared<MemoryVault>();
    s.AudioProbe = test::Audio(true);
    QDir().mkpath(Mail(QStringLiteral("bob/Inbox")));
    AddUserToList(s, QStringLiteral("bob"));
    if (!box.isEmpty()) {
      // Every other yes/no setting holds the opposite, so a box showing another
      // setting than its own is seen.
      static const char* const kYesNo[][2] = {
        {"SERVER", "Check Mail"},
        {"SERVER", "Check On Startup"},
        {"SERVER", "Leave Mail On Server"},
        {"USER INFO", "Remember Password"},
        {"USER INFO", "Secure"},
        {"FOLDERS", "Format When Read"},
        {"FOLDERS", "Prefer Plain Text"},
        {"FOLDERS", "Sort Ascending"},
        {"Miscellaneous", "Play Mail Sound"},
        {"Miscellaneous", "Show Status Window"},
        {"Miscellaneous", "Empty Trash on Exit"},
        {"Miscellaneous", "Apply Rules"},
        {"Miscellaneous", "Apply Sent Rules"},
        {"Miscellaneous", "New Mail Window"},
        {"SEND", "Send RTF"},
        {"SEND", "Confirm Delivery"},
        {"SEND", "Confirm Read"},
        {"SEND", "Reply As Attachment"},
        {"Sys Tray", "Tray Read Only"},
        {"PRINT", "Format"},
        {"PRINT", "Addressees"},
        {"PRINT", "Miscellaneous"},
        {"PRINT", "Message"}};
      // The opposite is taken from the saved text, not the stored one, because "true" is stored
      // but counts as no. For that row saved is "False", so the others hold "True" and a box wired
      // to the wrong setting would show a tick.
      const QString other = saved == QLatin1String("True") ? QStringLiteral("False") : QStringLiteral("True");
      for (const auto& k : kYesNo)
        if (section != QLatin1String(k[0]) || key != QLatin1String(k[1]))
          s.Store.Write(T, QStringLiteral("bob\\") + QLatin1String(k[0]), QLatin1String(k[1]), other);
    }
    // The store has to be filled before LoadUserSettings, which reads it into the session; the
    // dialog then takes its contents from there.
    if (!stored.isNull()) s.Store.Write(T, QStringLiteral("bob\\") + section, key, stored);
    ScriptedPrompts prompts;
    LoadUserSettings(s, prompts, QStringLiteral("bob"));
    TextPanel panel;
    FakeHost host(panel);
    fOptions dlg(s, prompts, &host);
    if (!box.isEmpty()) {
      // The box named for this setting shows it.
      const auto* check = dlg.findChild<QCheckBox*>(box);
      QVERIFY2(check, qPrintable(box));
      QCOMPARE(check->isChecked(), saved == QLatin1String("True"));
    }
    // PerformOk is called directly, without exec(), so no event loop has to be left; result()
    // tells afterwards whether the dialog accepted.
    dlg.PerformOk();
    QVERIFY2(prompts.Done(), qPrintable(prompts.Report()));
    QCOMPARE(dlg.result(), int(QDialog::Accepted));
    QCOMPARE(Stored(s, section, key), saved);
    QCOMPARE(Stored(s, QStringLiteral("USER INFO"), QStringLiteral("User Name")), QStringLiteral("bob"));
  }

  // Pins the order of the tabs and their titles as well as the one in front, so adding or moving a
  // tab means changing this list. The account must exist first, since the password and line length
  // checked here come from it.
  void opensOnMiscellaneousWithTheSevenTabs() {
    Session s;
    MakeAccount(s, QStringLiteral("bob"));
    ScriptedPrompts prompts;
    fOptions dlg(s, prompts, nullptr);
    QCOMPARE(dlg.windowTitle(), QStringLiteral("Options"));
    QStringList names;
    for (int i = 0; i < dlg.tabs->count(); ++i) names << dlg.tabs->tabText(i);
    QCOMPARE(names, QStringList({"User information", "Server", "Format", "Miscellaneous", "System Tray",
                                 "Send", "Print"}));
    QCOMPARE(dlg.tabs->tabText(dlg.tabs->currentIndex()), QStringLiteral("Miscellaneous"));
    QCOMPARE(dlg.oPassword->text(), QStringLiteral("secret"));
    // The box shows the number in its stored form, leading blank included. OK has to accept that
    // blank, or an untouched dialog could not be saved.
    QCOMPARE(dlg.oLineLength->text(), QStringLiteral(" 80"));
    // A sample of object names, looked up as findChild does it. roundTrip and numbersAreChecked
    // find their controls by name too, so renaming a control in the dialog breaks them at run
    // time, not when compiling.
    for (const char* name : {"oUserName", "oCheckEvery", "oFormatWhen2", "oSendAtt3", "oPFontSize", "ofrCharLabel",
                             "oTrayReadOnly", "button_test"})
      QVERIFY2(dlg.findChild<QWidget*>(QLatin1String(name)), name);
  }

  // ---- enabling rules and what OK does besides saving ----

  void enablingRulesAndTimer() {
    Session s;
    MakeAccount(s, QStringLiteral("bob"));
    // Changed in memory after the account was saved, and not written to the store: the dialog is
    // filled from s.Settings, so this is enough to decide how its boxes start.
    s.Settings.CheckMail = QStringLiteral("True");
    s.Settings.ReplyAsAttachment = QStringLiteral("False");
    ScriptedPrompts prompts;
    TextPanel panel;
    FakeHost host(panel);
    fOptions dlg(s, prompts, &host);
    QVERIFY(dlg.oCheckEvery->isEnabled() && dlg.oCheckEveryLabel->isEnabled());
    // The two rules run in opposite directions: the interval is enabled while its box is ticked,
    // the quote character while "reply as attachment" is not. One click on each box therefore dims
    // both.
    QVERIFY(dlg.ofrChar->isEnabled() && dlg.ofrCharLabel->isEnabled());
    dlg.oCheckMail->click();
    dlg.oReplyAttachment->click();
    QVERIFY(!dlg.oCheckEvery->isEnabled() && !dlg.oCheckEveryLabel->isEnabled());
    QVERIFY(!dlg.ofrChar->isEnabled() && !dlg.ofrCharLabel->isEnabled());
    dlg.PerformOk();
    QCOMPARE(host.calls, QStringList({"SetCheckTimer 0"}));  // no refill: the order is unchanged
    QCOMPARE(Stored(s, QStringLiteral("SERVER"), QStringLiteral("Check Mail")), QStringLiteral("False"));

    // Opened again with the boxes as saved, the rules hold at load.
    fOptions again(s, prompts, &host);
    // Nothing is clicked before this check, so the dimming has to come from filling the dialog and
    // not only from the click handlers.
    QVERIFY(!again.oCheckEvery->isEnabled() && !again.ofrChar->isEnabled());
    again.oCheckMail->click();
    again.PerformOk();
    // Ticking the box again and pressing OK has to turn the timer back on, the counterpart of
    // "SetCheckTimer 0" above.
    QVERIFY(host.checkTimer);
  }

  void sortOrderChangeRefillsTheList() {
    Session s;
    MakeAccount(s, QStringLiteral("bob"));
    ScriptedPrompts prompts;
    TextPanel panel;
    FakeHost host(panel);
    {
      // Only the direction changes here: it is saved, but the message list is not refilled. The
      // block below changes the column to sort by, and that does refill it. Each dialog has its
      // own scope so that the second is filled from what the first one saved.
      fOptions dlg(s, prompts, &host);
      dlg.oDesc->click();
      dlg.PerformOk();
    }
    QCOMPARE(Stored(s, QStringLiteral("FOLDERS"), QStringLiteral("Sort Ascending")), QStringLiteral("False"));
    QVERIFY(!host.calls.join(QLatin1Char(',')).contains(QLatin1String("FillMessageList")));
    {
      fOptions dlg(s, prompts, &host);
      dlg.oSortOrder->setCurrentText(QStringLiteral("Subject"));
      dlg.PerformOk();
    }
    // The refill has to be the last call to the host, and it names the current folder, which
    // MakeAccount set to Inbox.
    QCOMPARE(host.calls.last(), QStringLiteral("FillMessageList Inbox"));
    QCOMPARE(Stored(s, QStringLiteral("FOLDERS"), QStringLiteral("Sort Order")), QStringLiteral("Subject"));
  }

  // A wrong number is refused before anything happens; the dialog stays on that box.
  void numbersAreChecked_data() {
    // The rows sit on both sides of the limits: 1440 is accepted and 1441 refused for the
    // interval, 10 accepted and 9 refused for the width. Blanks around a number are allowed ("
    // 1440 "), other text after it is not ("80x").
    QTest::addColumn<bool>("checkMail");
    QTest::addColumn<QString>("every");
    QTest::addColumn<QString>("width");
    QTest::addColumn<QString>("refused");  // control, or empty when accepted
    QTest::newRow("every words") << true << "ten" << " 80" << "oCheckEvery";
    QTest::newRow("every zero") << true << "0" << " 80" << "oCheckEvery";
    QTest::newRow("every too many") << true << "1441" << " 80" << "oCheckEvery";
    QTest::newRow("every fraction") << true << "2.5" << " 80" << "oCheckEvery";
    QTest::newRow("every empty") << true << " " << " 80" << "oCheckEvery";
    // With the mail check off the interval box is dimmed, and what it holds is not checked: even
    // "ten" does not stop OK.
    QTest::newRow("every dimmed") << false << "ten" << " 80" << "";
    QTest::newRow("every bounds") << true << " 1440 " << "10" << "";
    QTest::newRow("width words") << true << "10" << "wide" << "oLineLength";
    QTest::newRow("width too small") << true << "10" << "9" << "oLineLength";
    QTest::newRow("width too large") << true << "10" << "1001" << "oLineLength";
    QTest::newRow("width trailing text") << true << "10" << "80x" << "oLineLength";
  }
  void numbersAreChecked() {
    QFETCH(bool, checkMail);
    QFETCH(QString, every);
    QFETCH(QString, width);
    QFETCH(QString, refused);
    Session s;
    MakeAccount(s, QStringLiteral("bob"));
    // Taken once the account has been written in full, so any single key saved by a refused OK
    // shows up as a difference.
    const QByteArray before = IniOf(T);
    ScriptedPrompts prompts;
    if (!refused.isEmpty()) prompts.ExpectMsgContaining(kNotSaved, kOptionsTitle);
    TextPanel panel;
    FakeHost host(panel);
    fOptions dlg(s, prompts, &host);
    // Set explicitly, because whether the interval is checked at all depends on this box and not
    // on what the account happened to store.
    dlg.oCheckMail->setChecked(checkMail);
    dlg.oCheckEvery->setText(every);
    dlg.oLineLength->setText(width);
    // A correct change next to the number under test. It has to be saved when the number is
    // accepted, and reach neither the file nor the memory when it is refused.
    dlg.oPOP3->setText(QStringLiteral("changed"));
    dlg.PerformOk();
    QVERIFY2(prompts.Done(), qPrintable(prompts.Report()));
    if (refused.isEmpty()) {
      QCOMPARE(dlg.result(), int(QDialog::Accepted));
      QCOMPARE(Stored(s, QStringLiteral("SERVER"), QStringLiteral("POP3")), QStringLiteral("changed"));
      return;
    }
    // Rejected is also the value a QDialog starts with, so this shows that OK did not accept, not
    // that the dialog was closed.
    QCOMPARE(dlg.result(), int(QDialog::Rejected));
    QCOMPARE(IniOf(T), before);
    QVERIFY(host.calls.isEmpty());
    QCOMPARE(s.Settings.POP3, QStringLiteral("Mail"));
    // The tab holding the wrong box has to be in front, or the user would be told of an error that
    // is out of sight.
    QCOMPARE(dlg.tabs->currentWidget()->isAncestorOf(dlg.findChild<QWidget*>(refused)), true);
  }

  // ---- the small buttons ----

  void smallButtonsActAtOnce() {
    Session s;
    MakeAccount(s, QStringLiteral("bob"));
    s.Settings.NewMailSound = QStringLiteral("/snd/old.wav");
    s.Settings.AttachmentEncoding = 1;
    ScriptedPrompts prompts;
    ScriptedOptions dlg(s, prompts, nullptr);
    QStringList played;
    dlg.playSound = [&](const QString& p) { played << p; };
    // One hook serves both colour buttons and tells them apart by the preset: the link colour
    // starts as blue and gets a new colour, while the text colour starts as black and is answered
    // as cancelled. This also checks that each button hands over its own stored colour.
    dlg.chooseColour = [](const QColor& preset) -> std::optional<QColor> {
      if (preset != QColor(0, 0, 255)) return std::nullopt;  // the stored link colour, blue
      return QColor(0x11, 0x22, 0x33);
    };
    // Works like the colour hook: the print font starts as Times New Roman and is replaced, the
    // message font starts as something else and counts as cancelled.
    dlg.chooseFont = [](const QFont& preset) -> std::optional<QFont> {
      if (preset.family() != QLatin1String("Times New Roman")) return std::nullopt;
      QFont f(QStringLiteral("Courier"));
      f.setPointSizeF(8.25);
      return f;
    };
    // The index in oSendAtt is the stored encoding number, so the 1 set above ticks the second
    // button.
    QVERIFY(dlg.oSendAtt[1]->isChecked());

    // "Test" plays the file in memory, not a name typed into the box.
    dlg.oMailArrived->setText(QStringLiteral("/snd/typed.wav"));
    dlg.button_test->click();
    prompts.ExpectFile(QStringLiteral("/snd/new.wav"), QStringLiteral("New Mail Sound"));
    dlg.button_sound->click();
    prompts.ExpectFile(std::nullopt, QStringLiteral("New Mail Sound"));
    dlg.button_sound->click();  // cancelled: nothing changes
    dlg.button_test->click();
    QCOMPARE(played, QStringList({"/snd/old.wav", "/snd/new.wav"}));
    QCOMPARE(dlg.oMailArrived->text(), QStringLiteral("/snd/new.wav"));

    prompts.ExpectFile(QStringLiteral("/home/bob/sig.txt"), QStringLiteral("Signature File"));
    dlg.button_signature->click();
    QCOMPARE(prompts.lastFileRequest.filter, QStringLiteral("text(*.txt) (*.txt)"));
    QCOMPARE(dlg.oSignatureFile->text(), QStringLiteral("/home/bob/sig.txt"));

    dlg.button_link->click();
    dlg.button_text->click();  // the dialog is cancelled: the stored black stays
    dlg.button_pfonts->click();
    dlg.button_fonts->click();  // cancelled
    // Choosing an encoding changes the setting at once, with no OK, as the check for 3 after
    // reject() shows.
    dlg.oSendAtt[3]->click();
    QVERIFY2(prompts.Done(), qPrintable(prompts.Report()));
    QCOMPARE(dlg.oPFontSize->text(), QStringLiteral("8.25"));

    // Closed without OK: the small buttons' changes stay in memory, the typed ones do not.
    dlg.reject();
    const UserSettings& u = s.Settings;
    QCOMPARE(u.NewMailSound, QStringLiteral("/snd/new.wav"));
    // The chosen colour has red 0x11, green 0x22 and blue 0x33. With red in the lowest byte that
    // makes 0x332211, the reverse of the usual way of writing it.
    QCOMPARE(u.LinkColor, 0x332211);
    QCOMPARE(u.TextColor, 0);
    QCOMPARE(u.PrintFonts, QStringLiteral("Courier"));
    QCOMPARE(u.PrintFontSize, QStringLiteral("8.25"));
    QCOMPARE(u.Fonts, QStringLiteral("Sans Serif"));
    QCOMPARE(u.AttachmentEncoding, qint16(3));
    // The signature button only fills its text box, unlike the sound button, which changes the
    // setting too. Without OK the chosen file is therefore dropped.
    QCOMPARE(u.SignatureFile, QString());
    // Nothing has been written: the store still holds the default link colour although the memory
    // has the new one.
    QCOMPARE(Stored(s, QStringLiteral("FOLDERS"), QStringLiteral("Link Color")), QStringLiteral(" 16711680"));
  }

  void enterMovesToTheNextControl() {
    Session s;
    MakeAccount(s, QStringLiteral("bob"));
    ScriptedPrompts prompts;
    fOptions dlg(s, prompts, nullptr);
    dlg.show();
    // Qt gives the keyboard focus only to a widget in the active window, so without this wait
    // focusWidget() could return null.
    QVERIFY(QTest::qWaitForWindowActive(&dlg));
    // The dialog opens on Miscellaneous, and a control on a hidden tab cannot take the focus.
    dlg.tabs->setCurrentIndex(0);
    dlg.oUserName->setFocus();
    QTest::keyClick(dlg.oUserName, Qt::Key_Return);
    QCOMPARE(QApplication::focusWidget(), dlg.oPassword);
    const bool remembered = dlg.oRememberPassword->isChecked();
    dlg.oRememberPassword->setFocus();
    // Key_Enter is the key on the number pad, Key_Return above the main one; both have to move on.
    // A QDialog by default answers either by pressing its default button, which is why the dialog
    // is checked to be still visible.
    QTest::keyClick(dlg.oRememberPassword, Qt::Key_Enter);
    QCOMPARE(QApplication::focusWidget(), dlg.oSecure);
    QVERIFY(dlg.isVisible());
    QCOMPARE(dlg.oRememberPassword->isChecked(), remembered);  // Enter does not tick it
  }

  void ownerResizeClosesTheDialog() {
    Session s;
    MakeAccount(s, QStringLiteral("bob"));
    ScriptedPrompts prompts;
    QWidget owner;
    owner.resize(400, 300);
    owner.show();
    fOptions dlg(s, prompts, nullptr, &owner);
    dlg.show();
    owner.resize(500, 400);
    // Waits with the event loop running, because the resize may reach the dialog only after
    // resize() has returned.
    QTRY_VERIFY(!dlg.isVisible());
    QCOMPARE(dlg.result(), int(QDialog::Rejected));
  }

  // ---- renaming the account ----

  void renameMovesEverything_data() {
    QTest::addColumn<bool>("keyring");
    QTest::newRow("password in the keyring") << true;
    QTest::newRow("password scrambled in the settings") << false;
  }
  void renameMovesEverything() {
    QFETCH(bool, keyring);
    Session s;
    // alice comes first so that bob, made last, is the one logged in. She also shows that the
    // rename changes one entry of the user list and leaves the other in place.
    MakeAccount(s, QStringLiteral("alice"));
    MakeAccount(s, QStringLiteral("bob"), keyring);
    // These three entries have no control in the dialog, so saving the dialog's own settings would
    // not carry them over. They arrive under rob only if the rename moves the whole account.
    s.Store.Write(T, QStringLiteral("bob\\MailBox"), QStringLiteral("Inbox\\Family"), QStringLiteral("7"));
    s.Store.Write(T, QStringLiteral("bob\\GROUPS"), QStringLiteral("Number of Groups"), QStringLiteral("1"));
    s.Store.Write(T, QStringLiteral("bob\\ADDRESSES"), QStringLiteral("Address1"), QStringLiteral("x@example.org"));
    ScriptedPrompts prompts;
    prompts.ExpectMsg(QStringLiteral("Warning.\r\nYou are trying to change the current logged in user.\r\n"
                                     "If you are changing your login name from bob\r\nto rob, then your mail "
                                     "will be moved to the new location.\r\nIf you are trying to create a new "
                                     "e-mail account, press CANCEL, and\r\nselect login from the file menu."),
                      kRenameTitle, Answer::OK);
    TextPanel panel;
    FakeHost host(panel);
    fOptions dlg(s, prompts, &host);
    dlg.oUserName->setText(QStringLiteral("rob"));
    dlg.PerformOk();
    QVERIFY2(prompts.Done(), qPrintable(prompts.Report()));
    QCOMPARE(dlg.result(), int(QDialog::Accepted));

    QCOMPARE(s.CurrentUser, QStringLiteral("rob"));
    QVERIFY(QFileInfo(Mail(QStringLiteral("rob/Inbox"))).isDir());
    QVERIFY(!QFileInfo::exists(Mail(QStringLiteral("bob"))));
    QCOMPARE(s.UserList, QStringList({"alice", "rob"}));
    QVERIFY(s.Store.ReadSection(T, QStringLiteral("bob")).isEmpty());
    QCOMPARE(s.Store.Read(T, QStringLiteral("rob\\MailBox"), QStringLiteral("Inbox\\Family"), QString()),
             QStringLiteral("7"));
    QCOMPARE(s.Store.Read(T, QStringLiteral("rob\\GROUPS"), QStringLiteral("Number of Groups"), QString()),
             QStringLiteral("1"));
    QCOMPARE(s.Store.Read(T, QStringLiteral("rob\\ADDRESSES"), QStringLiteral("Address1"), QString()),
             QStringLiteral("x@example.org"));
    QCOMPARE(Stored(s, QStringLiteral("USER INFO"), QStringLiteral("User Name")), QStringLiteral("rob"));
    // The attachment directory in the mail tree moved with it.
    QCOMPARE(s.Settings.AttachmentDirectory, QDir::cleanPath(Mail(QStringLiteral("rob/Attachment"))));
    // The password is found under the new name, and nothing is left under the old one.
    QCOMPARE(ReadStoredPassword(s, prompts).trimmed(), QStringLiteral("secret"));
    // Nothing may stay under bob in either row. An entry for rob is expected only with a reachable
    // keyring; otherwise the password travels in the settings, and the keyring has to stay without
    // one.
    QCOMPARE(VaultOf(s)->entries.contains(QStringLiteral("bob")), false);
    QCOMPARE(VaultOf(s)->entries.contains(QStringLiteral("rob")), keyring);
    // Loading the account afresh gives the same settings.
    Session again;
    // The new session shares only the keyring and the audio probe. All else it has to read from
    // the store, so a rename that was right in memory but not saved would fail here.
    again.Vault = s.Vault;
    again.AudioProbe = s.AudioProbe;
    LoadUserSettings(again, prompts, QStringLiteral("rob"));
    QCOMPARE(again.CurrentPassword.trimmed(), QStringLiteral("secret"));
    QVERIFY2(prompts.Done(), qPrintable(prompts.Report()));
  }

  void renameCancelledChangesNothing() {
    Session s;
    MakeAccount(s, QStringLiteral("bob"));
    const QByteArray torvel = IniOf(T), users = IniOf(PH);
    ScriptedPrompts prompts;
    // The order matters: first the question, answered with Cancel, then the notice that nothing
    // was saved. The changed POP3 server below is dropped along with the name.
    prompts.ExpectMsgContaining(QStringLiteral("Warning."), kRenameTitle, Answer::Cancel)
        .ExpectMsg(kNotSaved, kOptionsTitle);
    TextPanel panel;
    FakeHost host(panel);
    fOptions dlg(s, prompts, &host);
    dlg.oUserName->setText(QStringLiteral("rob"));
    dlg.oPOP3->setText(QStringLiteral("changed"));
    dlg.PerformOk();
    QVERIFY2(prompts.Done(), qPrintable(prompts.Report()));
    QCOMPARE(dlg.result(), int(QDialog::Rejected));
    QCOMPARE(IniOf(T), torvel);
    QCOMPARE(IniOf(PH), users);
    QCOMPARE(s.CurrentUser, QStringLiteral("bob"));
    QCOMPARE(s.Settings.POP3, QStringLiteral("Mail"));
    QVERIFY(QFileInfo(Mail(QStringLiteral("bob/Inbox"))).isDir());
    QVERIFY(host.calls.isEmpty());
  }

  // Refused before the warning: the dialog stays open on the user name.
  void renameRefused_data() {
    // Names are compared without regard to case, so "ALICE" clashes with alice, and even "Bob" is
    // refused for bob himself. The last two rows cover names that are in no user list but still
    // have a directory or settings left behind.
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("message");
    QTest::newRow("empty") << "" << "empty";
    QTest::newRow("path separator") << "rob/x" << "path separator";
    QTest::newRow("other account, other case") << "ALICE" << "An account named \"alice\" exists already.";
    QTest::newRow("own name, other case") << "Bob" << "An account named \"bob\" exists already.";
    QTest::newRow("stray directory") << "CAROL" << "The mail directory already holds \"carol\".";
    QTest::newRow("stray settings") << "dave" << "Settings of an account named \"dave\" exist already.";
  }
  void renameRefused() {
    QFETCH(QString, name);
    QFETCH(QString, message);
    Session s;
    MakeAccount(s, QStringLiteral("alice"));
    MakeAccount(s, QStringLiteral("bob"));
    QDir().mkpath(Mail(QStringLiteral("carol")));
    s.Store.Write(T, QStringLiteral("Dave\\SERVER"), QStringLiteral("POP3"), QStringLiteral("x"));
    const QByteArray torvel = IniOf(T), users = IniOf(PH);
    ScriptedPrompts prompts;
    // Only the refusal is queued: neither the warning about moving the mail nor "Changes not
    // saved." belongs to this path.
    prompts.ExpectMsgContaining(message, kRenameTitle);
    fOptions dlg(s, prompts, nullptr);
    dlg.oUserName->setText(name);
    dlg.PerformOk();
    QVERIFY2(prompts.Done(), qPrintable(prompts.Report()));
    QCOMPARE(dlg.result(), int(QDialog::Rejected));
    QCOMPARE(IniOf(T), torvel);
    QCOMPARE(IniOf(PH), users);
    QCOMPARE(s.CurrentUser, QStringLiteral("bob"));
    QVERIFY(QFileInfo(Mail(QStringLiteral("bob/Inbox"))).isDir());
  }

  // A step that fails after others were done: they are undone and the user is told.
  void renameFailingIsUndone_data() {
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("message");
    QTest::newRow("keyring stops answering") << "keyring" << "could not be read from the keyring";
    QTest::newRow("mail directory gone") << "directory" << "could not be moved to";
  }
  void renameFailingIsUndone() {
    QFETCH(QString, fault);
    QFETCH(QString, message);
    Session s;
    MakeAccount(s, QStringLiteral("bob"));
    s.Store.Write(T, QStringLiteral("bob\\MailBox"), QStringLiteral("Inbox"), QStringLiteral("3"));
    // The fault is set after MakeAccount has stored the password and made the directories, so the
    // account is whole until the rename starts. A locked keyring fails when the password is read;
    // a missing directory fails when the mail is moved.
    if (fault == QLatin1String("keyring")) VaultOf(s)->locked = true;
    else QDir(Mail(QStringLiteral("bob"))).removeRecursively();
    const QByteArray torvel = IniOf(T), users = IniOf(PH);
    // A copy, not a reference, so it keeps the entries as they were before the rename and can show
    // that an entry moved to rob was moved back.
    const auto keyring = VaultOf(s)->entries;
    ScriptedPrompts prompts;
    prompts.ExpectMsgContaining(QStringLiteral("Warning."), kRenameTitle, Answer::OK)
        .ExpectMsgContaining(message, kRenameTitle);
    TextPanel panel;
    FakeHost host(panel);
    fOptions dlg(s, prompts, &host);
    dlg.oUserName->setText(QStringLiteral("rob"));
    dlg.PerformOk();
    QVERIFY2(prompts.Done(), qPrintable(prompts.Report()));
    QCOMPARE(dlg.result(), int(QDialog::Rejected));
    // No settings may be left under the new name, and the mailbox count has to be under the old
    // one again, whichever step failed.
    QVERIFY(s.Store.ReadSection(T, QStringLiteral("rob")).isEmpty());
    QCOMPARE(s.Store.Read(T, QStringLiteral("bob\\MailBox"), QStringLiteral("Inbox"), QString()), QStringLiteral("3"));
    QCOMPARE(IniOf(PH), users);
    QCOMPARE(s.UserList, QStringList({"bob"}));
    QCOMPARE(VaultOf(s)->entries, keyring);
    QVERIFY(!QFileInfo::exists(Mail(QStringLiteral("rob"))));
    QCOMPARE(s.CurrentUser, QStringLiteral("bob"));
    QVERIFY(host.calls.isEmpty());
    Q_UNUSED(torvel);
  }

  // ---- the attachment directory windows ----

  void attachmentLocation() {
    Session s;
    MakeAccount(s, QStringLiteral("bob"));
    // init() has made the program directory the current one, and that is where the window is
    // expected to open.
    const QString start = QDir::cleanPath(Session::ProgramDir());
    const QString stored = s.Settings.AttachmentDirectory;
    ScriptedPrompts prompts;
    {
      // Opens at the current directory; every move sets the setting; Cancel restores it.
      fDirectory dlg(s, prompts);
      QCOMPARE(dlg.windowTitle(), QStringLiteral("Attachment Location"));
      QCOMPARE(dlg.TreePath(), start);
      dlg.SetTreePath(Mail(QStringLiteral("bob/Inbox")));
      QCOMPARE(s.Settings.AttachmentDirectory, Mail(QStringLiteral("bob/Inbox")));
      QCOMPARE(dlg.dPath->text(), Mail(QStringLiteral("bob/Inbox")));
      dlg.button_cancel->click();
      // The move above had already changed the setting, so Cancel has to put back the value from
      // before the window opened. The next block relies on this when it expects the new directory
      // below the stored one.
      QCOMPARE(s.Settings.AttachmentDirectory, stored);
    }
    {
      // A new directory below the attachment directory: made, current, and OK keeps it.
      ScriptedDirectory dlg(s, prompts);
      // Stands in for the modal window and runs while button_newdir is being clicked. The Qt Test
      // macros return only from the lambda when they fail, so the lines after the click still run.
      dlg.runNewDirectory = [&] {
        fNewDir nd(s, prompts, &dlg);
        QCOMPARE(nd.windowTitle(), QStringLiteral("New Directory"));
        QVERIFY(!(nd.windowFlags() & Qt::WindowCloseButtonHint));
        nd.nDirName->setText(QStringLiteral("Saved"));
        nd.PerformEnter();
        QCOMPARE(nd.result(), int(QDialog::Accepted));
      };
      dlg.button_newdir->click();
      const QString made = QDir::cleanPath(stored + QStringLiteral("/Saved"));
      QVERIFY(QFileInfo(made).isDir());
      // Creating the directory also makes it the process's current directory, which init() sets
      // back before the next test.
      QCOMPARE(QDir::currentPath(), made);
      dlg.button_ok->click();
      QCOMPARE(s.Settings.AttachmentDirectory, made);
    }
    // The Options "..." shows what the window left in memory.
    ScriptedOptions opt(s, prompts, nullptr);
    // Set after the dialog was filled, so its box still shows the old path. The new one can appear
    // only if the button reads the setting again once the window has closed.
    s.Settings.AttachmentDirectory = QStringLiteral("/somewhere");
    // The empty hook is needed: left unset, the click would open the real window and wait for a
    // user.
    opt.runAttachmentLocation = [] {};
    opt.button_attachment->click();
    QCOMPARE(opt.oAttachmentDir->text(), QStringLiteral("/somewhere"));
  }

  void newDirectoryThatCannotBeMade() {
    Session s;
    MakeAccount(s, QStringLiteral("bob"));
    const QString stored = s.Settings.AttachmentDirectory;
    // An ordinary file already has the name, so the directory cannot be made, whatever rights the
    // test runs with. Opening it for writing creates it, and it is closed again at once because
    // only its presence counts.
    QFile blocker(stored + QStringLiteral("/taken"));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const QString cwd = QDir::currentPath();
    ScriptedPrompts prompts;
    prompts.ExpectMsgContaining(QStringLiteral("could not be created"), QStringLiteral("TORVEL - Error"));
    fNewDir nd(s, prompts);
    nd.nDirName->setText(QStringLiteral("taken"));
    nd.PerformEnter();
    QVERIFY2(prompts.Done(), qPrintable(prompts.Report()));
    QCOMPARE(nd.result(), int(QDialog::Rejected));
    QCOMPARE(s.Settings.AttachmentDirectory, stored);
    // The failure has to come before either effect seen in attachmentLocation: the setting and the
    // current directory both stay as they were.
    QCOMPARE(QDir::currentPath(), cwd);
  }
};

// The test class is defined in this .cpp file, so the moc output has to be included after it, as
// the next line does; without it the Q_OBJECT parts of the class would be missing at link time.
TORVEL_TEST_MAIN(TestOptions)
#include "tst_options.moc"
