#pragma once
#include "shell/PasswordVault.h"

namespace torvel::test {

// No keyring on the test machine: a password is kept scrambled in the settings.
class NoKeyring : public PasswordVault {
 public:
  Result Write(const QString&, const QString&) override { return Result::NoKeyring; }
  Result Read(const QString&, QString*) override { return Result::NoKeyring; }
  Result Remove(const QString&) override { return Result::NoKeyring; }
};

}  // namespace torvel::test
