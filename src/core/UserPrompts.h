#pragma once
#include <QString>
#include <optional>

namespace torvel {

enum class Buttons { OK, OKCancel, YesNo, YesNoCancel };
enum class Icon { None, Stop, Question, Exclamation, Information };
enum class Answer { OK, Cancel, Yes, No };

struct FileRequest {
  enum Kind { Open, Save, Directory } kind = Open;
  QString title;
  QString directory;  // where the dialog starts
  QString fileName;   // proposed name
  QString filter;     // "Text files (*.txt)"
};

// The four boxes of the add-address window "Add New Address".
struct AddressForm {
  QString Address, Name, Alias, Group;  // Group: names separated by ";"
  bool operator==(const AddressForm& o) const = default;
};

// Everything logic asks of the user goes through this interface: the windows
// implement it with dialogs, tests with a scripted double.
class UserPrompts {
 public:
  virtual ~UserPrompts() = default;
  // A message box; lines of text are joined by CRLF.
  virtual Answer MsgBox(const QString& text, const QString& title, Buttons buttons = Buttons::OK,
                        Icon icon = Icon::None) = 0;
  // An input box. nullopt when cancelled. Callers treat "<none>" and "" as cancel too.
  virtual std::optional<QString> InputBox(const QString& prompt, const QString& title,
                                          const QString& def = QStringLiteral("<none>")) = 0;
  // A file or directory choice; nullopt when cancelled.
  virtual std::optional<QString> ChooseFile(const FileRequest& request) = 0;
  // The add-address window, filled with initial, shown modally: the four texts saved,
  // or nullopt when the user cancelled. The window checks what it returns (see
  // CheckAddressForm). Without an add-address window nothing can be asked: cancel.
  virtual std::optional<AddressForm> AddAddress(const AddressForm& initial) { return std::nullopt; }
};

// An input box answer that means "cancel": nothing, empty or the offered "<none>".
inline bool IsCancelAnswer(const std::optional<QString>& a) {
  return !a || a->isEmpty() || *a == QLatin1String("<none>");
}

}  // namespace torvel
