#pragma once
// Catches what would otherwise end the program without a word (fatal signals, an exception
// nobody handled), says so on stderr and ends with exit code 1.
void InstallErrorHandler();
