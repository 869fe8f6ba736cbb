#pragma once
#include <QPointer>
#include <QWidget>
#include <optional>

#include "core/UserPrompts.h"

namespace torvel {

// The add-address window, which the address book's windows provide.
class AddAddressWindow {
 public:
  virtual ~AddAddressWindow() = default;
  // Opens it modally (over parent when nothing better fits): the form saved, or
  // nullopt when cancelled.
  virtual std::optional<AddressForm> Run(QWidget* parent, const AddressForm& initial) = 0;
};

// UserPrompts with the real dialogs: message boxes with their icon and buttons,
// input boxes offering "<none>", file dialogs. Each is centred over the window given
// (the main window), or on the screen while there is none.
class DialogPrompts : public UserPrompts {
 public:
  explicit DialogPrompts(QWidget* parent = nullptr) : parent_(parent) {}
  void SetParent(QWidget* parent) { parent_ = parent; }

  Answer MsgBox(const QString& text, const QString& title, Buttons buttons = Buttons::OK,
                Icon icon = Icon::None) override;
  std::optional<QString> InputBox(const QString& prompt, const QString& title,
                                  const QString& def = QStringLiteral("<none>")) override;
  std::optional<QString> ChooseFile(const FileRequest& request) override;
  // Opens the add-address window given by the program (it lives in the address book);
  // without one the answer is cancel.
  std::optional<AddressForm> AddAddress(const AddressForm& initial) override;
  void SetAddAddressWindow(AddAddressWindow* window) { addAddress_ = window; }

 private:
  QPointer<QWidget> parent_;
  AddAddressWindow* addAddress_ = nullptr;
};

// Moves w to the centre of over (or of the screen when over is null).
void CentreWindow(QWidget* w, const QWidget* over = nullptr);

}  // namespace torvel
