#pragma once
#include <QString>
#include <QStringView>
#include <algorithm>
#include <string>
#include <vector>

// Natural order of names, so that file2 comes before file10.

// Three-way natural comparison: runs of decimal digits compare by their value, of any length;
// everything else character by character without regard to case. Negative, 0 or positive. Equal
// results are possible for different texts ("File" and "file", "a01" and "a1"). Independent of
// the locale.
int StrCmpLogicalW(const QString& a, const QString& b);

// Natural order made total: texts the natural comparison calls equal are ordered by their exact
// code units, so a sort gives the same result every time.
// Two-valued compare procedures for SortEntryList: 1 when a goes before b or is equal to it
// (ascending), 1 when a goes after b or is equal to it (descending), else 0.
int CompareNaturalAscending(const QString& a, const QString& b);
int CompareNaturalDescending(const QString& a, const QString& b);
// Three-valued compare procedures for an array sort: negative, 0 (same text) or positive;
// the reversed one is the exact mirror.
int CompareNatural(const QString& a, const QString& b);
int CompareNaturalReversed(const QString& a, const QString& b);

// A key whose plain byte order (shorter first) is the order of StrCmpLogicalW, so that a sort of
// many names makes each name's key once instead of scanning names at every comparison, and
// compares keys with memcmp. Equal keys are exactly the texts StrCmpLogicalW calls equal.
std::string NaturalSortKey(const QString& text);
// The same key appended to `key` (many keys in one buffer).
void AppendNaturalSortKey(QStringView text, std::string& key);

using NameCompareProc = int (*)(const QString& a, const QString& b);

// Sorts a folder's entries in place by their name field with a two-valued compare procedure.
// Returns 0.
template <class Record>
int SortEntryList(std::vector<Record>& list, NameCompareProc compare, QString Record::*name = &Record::name) {
  if (list.size() > 1)
    std::stable_sort(list.begin(), list.end(),
                     [&](const Record& a, const Record& b) { return compare(b.*name, a.*name) == 0; });
  return 0;
}

// Sorts an array of records in place by one text field with a three-valued compare procedure.
template <class Record>
void SortRecordArray(std::vector<Record>& array, NameCompareProc compare, QString Record::*field) {
  if (array.size() > 1)
    std::stable_sort(array.begin(), array.end(),
                     [&](const Record& a, const Record& b) { return compare(a.*field, b.*field) < 0; });
}
