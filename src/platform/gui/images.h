#pragma once
#include <QImage>
#include <string_view>

// Images as numbered objects.
bool CatchImage(int number, std::string_view encoded);  // decodes PNG, JPEG, GIF, TIFF, ...
bool CreateImage(int number, int width, int height, const QColor& fill);
bool IsImage(int number);
QImage* ImageObject(int number);  // null when `number` was never made
int ImageWidth(int number);
int ImageHeight(int number);
bool ResizeImage(int number, int width, int height, bool smooth);
void FreeImage(int number);
void FreeAllImages();
