#pragma once
// The picture the social network makes for an account: the initials of its name, white, on the
// account's own colour, as a PNG of the size asked for.
#include <cstdint>
#include <string>

namespace sdk::backend {

std::string Initials(const std::string& name);  // up to two, upper-cased where ASCII
// Returns the PNG bytes (empty if the picture could not be made).
std::string MakeAccountPicture(const std::string& name, uint32_t rgb, int width, int height);

}  // namespace sdk::backend
