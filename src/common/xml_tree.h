#pragma once
// XML documents read from outside files (the properties inside office packages), parsed by expat
// without namespace processing: element and attribute names keep their prefixes as written
// ("dc:title"), and the document's own encoding declaration decides how its bytes are read.
//
// Limits that hold for any input: no external entity or DTD is ever loaded; a document that
// declares an entity is refused as a whole (so no reference can multiply its text), and so is
// one nested deeper than XmlMaxDepth or holding more than XmlMaxNodes elements. The tree lives in flat arrays, so it is
// built and freed without recursion whatever its shape.
#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>
#include <utility>
#include <vector>

constexpr int XmlMaxDepth = 256;
constexpr int XmlMaxNodes = 500'000;

class XmlTree {
 public:
  // Parses `data`; false (and an empty tree) when it is not well-formed XML, has no root element
  // or breaks a limit.
  bool Parse(const QByteArray& data);
  bool HasRoot() const { return !elements_.empty(); }
  // Element 0 is the root; -1 stands for "none" everywhere.
  int Root() const { return elements_.empty() ? -1 : 0; }

  // The child nodes of an element in document order: elements and other nodes (comments,
  // processing instructions). Character data is no node: it is the element's text.
  int ChildCount(int element) const;
  // Child i (from 1); -1 when there is none.
  int Child(int element, int i) const;
  // True when a child node (as Child gives it) is an element; comments and instructions are not.
  bool IsElement(int node) const { return node >= 0 && node < int(elements_.size()); }
  QString Name(int element) const;
  // The character data directly inside the element, all pieces joined (CDATA included).
  QString Text(int element) const;
  // The attribute `name` (as written, prefix included); empty when absent.
  QString Attribute(int element, const QString& name) const;
  // The element reached from `element` by a path of names separated by "/", taking the first
  // child of each name at each step; -1 when a step finds none.
  int FindPath(int element, const QString& path) const;

 private:
  friend struct XmlTreeBuilder;
  struct Element {
    QString name;
    QString text;
    std::vector<std::pair<QString, QString>> attributes;
    std::vector<int> children;  // element indices, or OtherNode for a comment or instruction
  };
  static constexpr int OtherNode = -2;
  std::vector<Element> elements_;
};

// Streams a document for the element at `path` below the root (names joined by "/", the first
// child of each name at each step, as FindPath), without building a tree, and stops there.
// `attributes` gets that element's attributes. False when there is none or the document is
// refused before it is reached.
bool XmlFindFirstPath(const QByteArray& data, const QString& path, QHash<QString, QString>* attributes);
