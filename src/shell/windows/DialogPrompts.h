#pragma once
#include <QPointer>
#include <QWidget>
#include <functional>

#include "core/UserPrompts.h"

namespace torvel {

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
  // Opens the add-address window through AddAddressWindow (set by the program, since
  // the window lives in the address book); without it the answer is cancel.
  std::optional<AddressForm> AddAddress(const AddressForm& initial) override;
  std::function<std::optional<AddressForm>(QWidget* parent, const AddressForm& initial)> AddAddressWindow;

 private:
  QPointer<QWidget> parent_;
};

// Moves w to the centre of over (or of the screen when over is null).
void CentreWindow(QWidget* w, const QWidget* over = nullptr);

}  // namespace torvel
