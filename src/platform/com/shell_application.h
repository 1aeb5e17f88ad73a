#pragma once
// "Shell.Application": the folder objects through which the listing reads a file's detail
// columns. NameSpace(folder) gives a folder object for the absolute path of an existing folder
// (no object otherwise); the folder's Items lists its entries, ParseName(name) gives the item of
// an existing entry of that plain name, and GetDetailsOf(item, number) the item's detail text
// (shell_details.h). Other paths, names and numbers give no object or "".
#include <memory>

class ComDispatchObject;

std::shared_ptr<ComDispatchObject> NewShellApplication();
