#include "common/xml_tree.h"

#include <expat.h>

#include <climits>
#include <memory>

namespace {

struct ParserFree {
  void operator()(XML_Parser p) const { XML_ParserFree(p); }
};
using ParserHandle = std::unique_ptr<std::remove_pointer_t<XML_Parser>, ParserFree>;

// A parser that reads no outside entity and no DTD: without a handler for external entities
// expat never loads one, and parameter entities stay unparsed.
ParserHandle NewParser() {
  ParserHandle p(XML_ParserCreate(nullptr));
  if (p) XML_SetParamEntityParsing(p.get(), XML_PARAM_ENTITY_PARSING_NEVER);
  return p;
}

// Feeds the whole block; expat takes at most INT_MAX bytes per call.
bool Feed(XML_Parser p, const QByteArray& data) {
  const char* at = data.constData();
  qsizetype left = data.size();
  while (left > INT_MAX) {
    if (XML_Parse(p, at, INT_MAX, 0) != XML_STATUS_OK) return false;
    at += INT_MAX;
    left -= INT_MAX;
  }
  return XML_Parse(p, at, int(left), 1) == XML_STATUS_OK;
}

}  // namespace

struct XmlTreeBuilder {
  XmlTree* tree = nullptr;
  XML_Parser parser = nullptr;
  std::vector<int> open;  // the elements now open, innermost last
  bool refused = false;

  void Refuse() {
    refused = true;
    XML_StopParser(parser, XML_FALSE);
  }

  // An office package never declares entities; one that does could turn a few kilobytes of
  // references into gigabytes of text (expat's guard still allows a hundredfold).
  static void Entity(void* data, const XML_Char*, int, const XML_Char*, int, const XML_Char*, const XML_Char*,
                     const XML_Char*, const XML_Char*) {
    static_cast<XmlTreeBuilder*>(data)->Refuse();
  }

  static void Start(void* data, const XML_Char* name, const XML_Char** attributes) {
    auto* b = static_cast<XmlTreeBuilder*>(data);
    if (b->refused) return;
    auto& elements = b->tree->elements_;
    if (int(b->open.size()) >= XmlMaxDepth || int(elements.size()) >= XmlMaxNodes) return b->Refuse();
    const int index = int(elements.size());
    elements.emplace_back();
    XmlTree::Element& e = elements.back();
    e.name = QString::fromUtf8(name);
    for (const XML_Char** a = attributes; a && a[0] && a[1]; a += 2)
      e.attributes.emplace_back(QString::fromUtf8(a[0]), QString::fromUtf8(a[1]));
    if (!b->open.empty()) elements[size_t(b->open.back())].children.push_back(index);
    b->open.push_back(index);
  }
  static void End(void* data, const XML_Char*) {
    auto* b = static_cast<XmlTreeBuilder*>(data);
    if (!b->refused && !b->open.empty()) b->open.pop_back();
  }
  static void Characters(void* data, const XML_Char* s, int length) {
    auto* b = static_cast<XmlTreeBuilder*>(data);
    if (b->refused || b->open.empty() || length <= 0) return;
    b->tree->elements_[size_t(b->open.back())].text += QString::fromUtf8(s, length);
  }
  // Comments and instructions are child nodes that are no elements.
  static void Other(XmlTreeBuilder* b) {
    if (b->refused || b->open.empty()) return;
    b->tree->elements_[size_t(b->open.back())].children.push_back(XmlTree::OtherNode);
  }
  static void Comment(void* data, const XML_Char*) { Other(static_cast<XmlTreeBuilder*>(data)); }
  static void Instruction(void* data, const XML_Char*, const XML_Char*) {
    Other(static_cast<XmlTreeBuilder*>(data));
  }
};

bool XmlTree::Parse(const QByteArray& data) {
  elements_.clear();
  ParserHandle p = NewParser();
  if (!p) return false;
  XmlTreeBuilder b;
  b.tree = this;
  b.parser = p.get();
  XML_SetUserData(p.get(), &b);
  XML_SetElementHandler(p.get(), XmlTreeBuilder::Start, XmlTreeBuilder::End);
  XML_SetCharacterDataHandler(p.get(), XmlTreeBuilder::Characters);
  XML_SetCommentHandler(p.get(), XmlTreeBuilder::Comment);
  XML_SetProcessingInstructionHandler(p.get(), XmlTreeBuilder::Instruction);
  XML_SetEntityDeclHandler(p.get(), XmlTreeBuilder::Entity);
  if (!Feed(p.get(), data) || b.refused || elements_.empty()) {
    elements_.clear();
    elements_.shrink_to_fit();
    return false;
  }
  return true;
}

int XmlTree::ChildCount(int element) const {
  return IsElement(element) ? int(elements_[size_t(element)].children.size()) : 0;
}

int XmlTree::Child(int element, int i) const {
  if (!IsElement(element)) return -1;
  const auto& children = elements_[size_t(element)].children;
  if (i < 1 || i > int(children.size())) return -1;
  return children[size_t(i - 1)];
}

QString XmlTree::Name(int element) const { return IsElement(element) ? elements_[size_t(element)].name : QString(); }

QString XmlTree::Text(int element) const { return IsElement(element) ? elements_[size_t(element)].text : QString(); }

QString XmlTree::Attribute(int element, const QString& name) const {
  if (!IsElement(element)) return QString();
  for (const auto& a : elements_[size_t(element)].attributes)
    if (a.first == name) return a.second;
  return QString();
}

int XmlTree::FindPath(int element, const QString& path) const {
  int at = element;
  for (const QString& step : path.split(u'/', Qt::SkipEmptyParts)) {
    if (!IsElement(at)) return -1;
    int found = -1;
    for (int child : elements_[size_t(at)].children)
      if (IsElement(child) && elements_[size_t(child)].name == step) {
        found = child;
        break;
      }
    at = found;
  }
  return IsElement(at) ? at : -1;
}

namespace {

struct PathSearch {
  XML_Parser parser = nullptr;
  QStringList path;
  int depth = 0;    // elements now open
  int matched = 0;  // steps of the path matched by open elements
  bool found = false;
  bool stopped = false;  // expat may still call back for what it had read when stopped
  QHash<QString, QString>* attributes = nullptr;

  void Stop() {
    stopped = true;
    XML_StopParser(parser, XML_FALSE);
  }

  static void Start(void* data, const XML_Char* name, const XML_Char** attrs) {
    auto* s = static_cast<PathSearch*>(data);
    if (s->stopped) return;
    ++s->depth;
    if (s->depth > XmlMaxDepth) return s->Stop();
    // Only a direct child of the last matched element (the root at first) can take the next step.
    if (s->depth != s->matched + 2 || QString::fromUtf8(name) != s->path[s->matched]) return;
    if (++s->matched < s->path.size()) return;
    s->found = true;
    if (s->attributes)
      for (const XML_Char** a = attrs; a && a[0] && a[1]; a += 2)
        s->attributes->insert(QString::fromUtf8(a[0]), QString::fromUtf8(a[1]));
    s->Stop();
  }
  static void Entity(void* data, const XML_Char*, int, const XML_Char*, int, const XML_Char*, const XML_Char*,
                     const XML_Char*, const XML_Char*) {
    static_cast<PathSearch*>(data)->Stop();
  }
  static void End(void* data, const XML_Char*) {
    auto* s = static_cast<PathSearch*>(data);
    if (s->stopped) return;
    // The first element of a step closed without the rest of the path: there is no match.
    if (s->matched > 0 && s->depth == s->matched + 1) s->Stop();
    --s->depth;
  }
};

}  // namespace

bool XmlFindFirstPath(const QByteArray& data, const QString& path, QHash<QString, QString>* attributes) {
  if (attributes) attributes->clear();
  PathSearch s;
  s.path = path.split(u'/', Qt::SkipEmptyParts);
  if (s.path.isEmpty()) return false;
  ParserHandle p = NewParser();
  if (!p) return false;
  s.parser = p.get();
  s.attributes = attributes;
  XML_SetUserData(p.get(), &s);
  XML_SetElementHandler(p.get(), PathSearch::Start, PathSearch::End);
  XML_SetEntityDeclHandler(p.get(), PathSearch::Entity);
  Feed(p.get(), data);
  if (!s.found && attributes) attributes->clear();
  return s.found;
}
