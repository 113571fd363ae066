#pragma once

#include <QString>
#include <optional>

namespace vtt {

// The second-factor method a login answer names.
enum class MFAMethod { email, authenticatorApp, backupCodes };

// "email", "totp" and "backup_codes" in any letter case; any other name, or
// none, gives no method.
std::optional<MFAMethod> mfaMethodFromName(const std::optional<QString> &name);

} // namespace vtt
