#pragma once
#include <string_view>

// The bytes of a file carried inside the program, by its path below data/ ("columns.txt",
// "images/image0.png"); empty when there is none.
std::string_view EmbeddedData(std::string_view name);
