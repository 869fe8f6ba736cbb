#pragma once
// The test double of UserPrompts: a test lists the dialogue a user would see, in
// order, with the answers; any prompt that was not expected fails the test.
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

#include "core/UserPrompts.h"

namespace torvel::test {

struct Expected {
  enum Kind { Msg, Input, File, AddAddress } kind = Msg;
  QString text;   // exact text (prompt); empty = any
  QString title;  // exact title; empty = any
  Answer answer = Answer::OK;              // Msg
  std::optional<QString> input;            // Input, File (nullopt = cancel)
  bool contains = false;                   // text only has to occur in the prompt
  std::optional<AddressForm> form;         // AddAddress (nullopt = cancel)
};

class ScriptedPrompts : public UserPrompts {
 public:
  // Expectations, consumed in order.
  ScriptedPrompts& ExpectMsg(const QString& text, const QString& title, Answer a = Answer::OK);
  ScriptedPrompts& ExpectMsgContaining(const QString& part, const QString& title,
                                       Answer a = Answer::OK);
  ScriptedPrompts& ExpectInput(const QString& prompt, const QString& title,
                               std::optional<QString> answer);
  ScriptedPrompts& ExpectInputContaining(const QString& part, const QString& title,
                                         std::optional<QString> answer);
  ScriptedPrompts& ExpectFile(std::optional<QString> answer, const QString& title = QString());
  // The add-address window, opened with initialAddress in its address box (empty =
  // any), answered with the form saved or nullopt (Cancel).
  ScriptedPrompts& ExpectAddAddress(const QString& initialAddress, std::optional<AddressForm> answer);

  Answer MsgBox(const QString& text, const QString& title, Buttons buttons, Icon icon) override;
  std::optional<QString> InputBox(const QString& prompt, const QString& title,
                                  const QString& def) override;
  std::optional<QString> ChooseFile(const FileRequest& request) override;
  std::optional<AddressForm> AddAddress(const AddressForm& initial) override;

  // True when every expectation was met and nothing unexpected was asked.
  bool Done() const { return pending.isEmpty() && errors.isEmpty(); }
  QString Report() const;  // what went wrong, for QVERIFY2
  void Clear() { pending.clear(); errors.clear(); seen.clear(); }

  // Runs when a question opens, before it is answered: what happens while a modal
  // question is on screen (timers firing in its event loop).
  std::function<void()> OnAsk;

  // Everything asked so far, as "title | text", for checks after the fact.
  QStringList seen;
  // The last request made of ChooseFile and the last Buttons / Icon of a MsgBox.
  FileRequest lastFileRequest;
  Buttons lastButtons = Buttons::OK;
  Icon lastIcon = Icon::None;
  QString lastDefault;
  AddressForm lastAddressForm;  // what the last add-address window was filled with

 private:
  bool Match(Expected::Kind kind, const QString& text, const QString& title, Expected* out);
  QList<Expected> pending;
  QStringList errors;
};

}  // namespace torvel::test
