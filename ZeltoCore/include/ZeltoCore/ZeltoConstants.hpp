#pragma once

#include <string_view>

namespace zelto::ZeltoConstants {

// Stored-settings key for the build whose update notice was dismissed.
inline constexpr std::string_view lastDismissedBuildKey = "UpdateChecker.lastDismissedBuild";

} // namespace zelto::ZeltoConstants
