/*
 * Answers the program's questions from a queue the test fills beforehand. The Expect methods
 * append to pending and return the object, so chained calls read in the order of the dialogue. An
 * overridden prompt records its arguments and then calls Match, which takes the front expectation
 * and compares it. A mismatch fails the running test and is kept in errors, while the program
 * under test gets a refusing answer and can carry on. Expectations left over fail nothing by
 * themselves, so a test has to check Done at its end.
 */
#include "common/ScriptedPrompts.h"

#include <QtTest>

namespace torvel::test {

namespace {
const char* KindName(Expected::Kind k) {
  switch (k) {
    case Expected::Msg: return "message box";
    case Expected::Input: return "input box";
    case Expected::File: return "file dialog";
    case Expected::AddAddress: return "add-address window";
  }
  return "?";
}
}  // namespace

ScriptedPrompts& ScriptedPrompts::ExpectMsg(const QString& text, const QString& title, Answer a) {
  Expected e;
  e.kind = Expected::Msg; e.text = text; e.title = title; e.answer = a;
  pending << e;
  return *this;
}

ScriptedPrompts& ScriptedPrompts::ExpectMsgContaining(const QString& part, const QString& title,
                                                      Answer a) {
  ExpectMsg(part, title, a);
  // Changes the entry ExpectMsg has just appended, so nothing may be queued in between.
  pending.last().contains = true;
  return *this;
}

ScriptedPrompts& ScriptedPrompts::ExpectInput(const QString& prompt, const QString& title,
                                              std::optional<QString> answer) {
  Expected e;
  e.kind = Expected::Input; e.text = prompt; e.title = title; e.input = answer;
  pending << e;
  return *this;
}

ScriptedPrompts& ScriptedPrompts::ExpectInputContaining(const QString& part, const QString& title,
                                                        std::optional<QString> answer) {
  ExpectInput(part, title, answer);
  pending.last().contains = true;
  return *this;
}

ScriptedPrompts& ScriptedPrompts::ExpectFile(std::optional<QString> answer, const QString& title) {
  Expected e;
  // The text stays empty, so the file name the dialog proposes is not compared.
  e.kind = Expected::File; e.title = title; e.input = answer;
  pending << e;
  return *this;
}

ScriptedPrompts& ScriptedPrompts::ExpectAddAddress(const QString& initialAddress,
                                                   std::optional<AddressForm> answer) {
  Expected e;
  // This title must equal the one AddAddress passes to Match, or no add-address expectation would
  // be met.
  e.kind = Expected::AddAddress; e.text = initialAddress; e.title = QStringLiteral("Add New Address");
  e.form = answer;
  pending << e;
  return *this;
}

bool ScriptedPrompts::Match(Expected::Kind kind, const QString& text, const QString& title,
                            Expected* out) {
  // Noted before the check, so seen also holds questions that were not expected.
  seen << title + QStringLiteral(" | ") + text;
  QString what = QStringLiteral("%1 \"%2\" titled \"%3\"")
                     .arg(QLatin1String(KindName(kind)), text, title);
  if (pending.isEmpty()) {
    errors << QStringLiteral("unexpected ") + what;
    // qFail only records the failure and does not leave the function, hence the return after it.
    QTest::qFail(qPrintable(errors.last()), __FILE__, __LINE__);
    return false;
  }
  // Taken from the queue even when it turns out not to fit, so the next question is compared with
  // the next expectation.
  Expected e = pending.takeFirst();
  bool textOk = e.text.isEmpty() || (e.contains ? text.contains(e.text) : text == e.text);
  bool titleOk = e.title.isEmpty() || title == e.title;
  if (e.kind != kind || !textOk || !titleOk) {
    errors << QStringLiteral("expected %1 \"%2\" titled \"%3\", got %4")
                  .arg(QLatin1String(KindName(e.kind)), e.text, e.title, what);
    QTest::qFail(qPrintable(errors.last()), __FILE__, __LINE__);
    return false;
  }
  *out = e;
  return true;
}

Answer ScriptedPrompts::MsgBox(const QString& text, const QString& title, Buttons buttons,
                               Icon icon) {
  // Runs before Match, so a question asked from inside OnAsk takes the front expectation ahead of
  // this one.
  if (OnAsk) OnAsk();
  lastButtons = buttons;
  lastIcon = icon;
  Expected e;
  if (!Match(Expected::Msg, text, title, &e))
    return buttons == Buttons::YesNo || buttons == Buttons::YesNoCancel ? Answer::No
                                                                          : Answer::Cancel;
  return e.answer;
}

std::optional<QString> ScriptedPrompts::InputBox(const QString& prompt, const QString& title,
                                                 const QString& def) {
  if (OnAsk) OnAsk();
  lastDefault = def;
  Expected e;
  // The caller cannot tell a mismatch from a scripted cancel, since both give nullopt.
  if (!Match(Expected::Input, prompt, title, &e)) return std::nullopt;
  return e.input;
}

std::optional<QString> ScriptedPrompts::ChooseFile(const FileRequest& request) {
  if (OnAsk) OnAsk();
  lastFileRequest = request;
  Expected e;
  if (!Match(Expected::File, request.fileName, request.title, &e)) return std::nullopt;
  return e.input;
}

std::optional<AddressForm> ScriptedPrompts::AddAddress(const AddressForm& initial) {
  lastAddressForm = initial;
  Expected e;
  if (!Match(Expected::AddAddress, initial.Address, QStringLiteral("Add New Address"), &e))
    return std::nullopt;
  return e.form;
}

QString ScriptedPrompts::Report() const {
  QStringList out = errors;
  // Expectations still queued are listed after the errors, so one wrong question can explain the
  // "never asked" lines below it.
  for (const Expected& e : pending)
    out << QStringLiteral("never asked: %1 \"%2\"").arg(QLatin1String(KindName(e.kind)), e.text);
  return out.join(QLatin1Char('\n'));
}

}  // namespace torvel::test
