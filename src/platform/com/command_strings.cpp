/*
 * Turns a command string such as "Workbooks\Open('a.xls', #true)" into a ComStatement and runs it.
 * ComTokenise splits the text into one token list per member; ComParseArgument reads each list
 * into a name and typed argument slots through ParseValue; ComDispatch calls every member but the
 * last as a get to reach the next object, then calls the last with the requested kind. A prepared
 * statement can be passed again and again; ComDispatch records the failures of parsing, calling
 * and converting through ComRecordError.
 */
#include "platform/com/command_strings.h"

#include <charconv>
#include <cmath>

#include "platform/com/automation_object.h"
#include "platform/com/state.h"

namespace {
bool IsSeparator(QChar c, QStringView separators) { return separators.contains(c); }

bool Is(QStringView token, const char* word) { return token.compare(QLatin1String(word), Qt::CaseInsensitive) == 0; }

// The type a keyword after "as" asks for; 0 for an unknown keyword.
VARTYPE KeywordType(QStringView keyword) {
  struct Keyword {
    const char* word;
    VARTYPE type;
  };
  static const Keyword keywords[] = {
      {"boolean", VT_BOOL},
      {"string", VT_BSTR},
      {"bstr", VT_BSTR},
      {"byte", VT_I1},
      {"ubyte", VT_UI1},
      {"word", VT_I2},
      {"uword", VT_UI2},
      {"long", VT_I4},
      {"dword", VT_I4},
      {"ulong", VT_UI4},
      {"udword", VT_UI4},
      {"quad", VT_I8},
      {"qword", VT_I8},
      {"uquad", VT_UI8},
      {"uqword", VT_UI8},
      {"integer", VT_INT},
      {"int", VT_INT},
      {"uinteger", VT_UINT},
      {"uint", VT_UINT},
      {"date", VT_DATE},
      {"object", VT_DISPATCH},
      {"idispatch", VT_DISPATCH},
      {"comateobject", VT_DISPATCH},
      {"iunknown", VT_UNKNOWN},
      {"float", VT_R4},
      {"single", VT_R4},
      {"double", VT_R8},
      {"variant", VT_VARIANT},
  };
  // A linear scan: "Long" gives VT_I4, while a keyword not in the list, such as "currency", gives
  // 0 and ParseValue refuses it.
  for (const Keyword& k : keywords)
    if (Is(keyword, k.word)) return k.type;
  return 0;
}

// Whole numbers are parsed to one of these four types by size, so any whole-number token can name
// a handle; a token with a point, parsed as VT_R8, cannot.
bool IsAddressNumber(const ComVariant& v) { return v.vt == VT_I1 || v.vt == VT_I2 || v.vt == VT_I4 || v.vt == VT_I8; }

// The object a handle names for "as object", "as idispatch", "as iunknown": a COMateObject, or a
// held variant that holds an object. 0 is the null object.
HRESULT ObjectOfHandle(qint64 handle, bool comateOnly, std::shared_ptr<ComDispatchObject>* object) {
  object->reset();
  if (handle == 0) return S_OK;
  ComHandleEntry entry;
  if (!ComLookUpHandle(handle, &entry)) return E_INVALIDARG;
  if (entry.isObject) {
    *object = entry.object;
    return S_OK;
  }
  // "as comateobject" accepts only COMateObject handles; the other keywords also take a held
  // variant that holds an object.
  if (comateOnly || !entry.variant) return E_INVALIDARG;
  const ComVariant& v = entry.variant->Deref();
  if (v.vt != VT_DISPATCH && v.vt != VT_UNKNOWN) return E_INVALIDARG;
  *object = v.object;
  return S_OK;
}

// One value token (index k) and its modifiers into the next free slot; k ends on the last token
// used.
HRESULT ParseValue(ComStatementMember& member, const std::vector<QStringView>& tokens, size_t& k) {
  const QStringView token = tokens[k];
  ComVariant v = ComVariant::Text(QString());
  if (Is(token, "#nullstring")) {
    // Stays the empty text.
  } else if (token.isEmpty() || token.startsWith(u'\'')) {
    // The first and last characters are the quotes, so "'a$0041b'" becomes "a$0041b" and then,
    // unescaped, "aAb".
    QString text = token.mid(1, token.size() - 2).toString();
    ComUnescapeText(text);
    v.text = text;
  } else if (Is(token, "#false")) {
    v = ComVariant::Bool(false);
  } else if (Is(token, "#true")) {
    v = ComVariant::Bool(true);
  } else if (Is(token, "#empty") || Is(token, "#optional") || Is(token, "#opt")) {
    v = ComVariant::Missing();
  } else if (Is(token, "#void")) {
    v = ComVariant::Integer(0, VT_I4);
  } else if (!ComParseNumber(token, &v)) {
    return E_INVALIDARG;
  }

  bool byRef = false;
  VARTYPE target = v.vt;
  bool typed = false;
  QStringView keyword;
  // The modifiers may come in either order: "7 byref as long" and "7 as long byref" both pass a
  // reference to held variant 7 as VT_I4.
  if (k + 1 < tokens.size() && Is(tokens[k + 1], "byref")) {
    byRef = true;
    ++k;
  }
  if (k + 2 < tokens.size() && Is(tokens[k + 1], "as")) {
    keyword = tokens[k + 2];
    target = KeywordType(keyword);
    if (!target) return E_INVALIDARG;
    typed = true;
    k += 2;
  }
  if (k + 1 < tokens.size() && Is(tokens[k + 1], "byref")) {
    byRef = true;
    ++k;
  }

  if (byRef) {
    // A reference to a held variant; the member reads and writes the caller's value.
    if (!IsAddressNumber(v)) return E_INVALIDARG;
    ComHandleEntry entry;
    if (!ComLookUpHandle(v.integer, &entry) || entry.isObject || !entry.variant) return E_INVALIDARG;
    if (typed && target != VT_VARIANT) {
      // The held variant itself is converted, so the caller's stored value changes type before the
      // member sees it.
      const HRESULT hr = ComChangeType(*entry.variant, target);
      if (hr != S_OK) return hr;
    }
    ComVariant ref;
    ref.vt = VARTYPE(VT_BYREF | (typed ? target : VT_VARIANT));
    ref.ref = entry.variant;
    v = std::move(ref);
  } else if (target == VT_DISPATCH || target == VT_UNKNOWN) {
    if (!IsAddressNumber(v)) return E_INVALIDARG;
    std::shared_ptr<ComDispatchObject> object;
    const HRESULT hr = ObjectOfHandle(v.integer, Is(keyword, "comateobject"), &object);
    if (hr != S_OK) return hr;
    v = ComVariant::Object(std::move(object));
    // The type is set after construction, so "as iunknown" passes VT_UNKNOWN for the same object.
    v.vt = target;
  } else if (target == VT_VARIANT) {
    if (!IsAddressNumber(v)) return E_INVALIDARG;
    // 0 stays the integer 0; any other number is a handle, and its object, or a copy of its
    // variant, is passed.
    if (v.integer != 0) {
      ComHandleEntry entry;
      if (!ComLookUpHandle(v.integer, &entry)) return E_INVALIDARG;
      v = entry.isObject ? ComVariant::Object(entry.object) : ComVariantCopy(*entry.variant);
    }
  } else if (target != v.vt) {
    // Any other type converts the value: "300 as long" parses as VT_I2 and becomes VT_I4.
    const HRESULT hr = ComChangeType(v, target);
    if (hr != S_OK) return hr;
  }
  // Slots fill from the end: with N slots the first argument goes to slot N-1 and the second to
  // N-2, so the filled run, read from its start, holds the last argument first, as ComDispParams
  // expects.
  member.argSlots[size_t(ComMaxArguments - 1 - member.argCount)] = std::move(v);
  ++member.argCount;
  return S_OK;
}
}  // namespace

HRESULT ComParseStatement(const QString& command, std::unique_ptr<ComStatement>* statement) {
  statement->reset();
  if (command.isEmpty()) return E_INVALIDARG;
  auto parsed = std::make_unique<ComStatement>();
  ComTokenTable tokens;
  const int count = ComTokenise(command, QStringView(ComSeparators), tokens);
  if (count == 0) return E_INVALIDARG;
  parsed->memberCount = count;
  for (int m = 0; m < count; ++m) {
    const HRESULT hr = ComParseArgument(*parsed, m, tokens);
    if (hr != S_OK) return hr;
  }
  *statement = std::move(parsed);
  return S_OK;
}

int ComTokenise(QStringView command, QStringView separators, ComTokenTable& table) {
  for (ComTokenTable::Member& member : table.members) member = {};
  int m = 0;
  int equals = 0;
  qsizetype pending = -1;  // start of the pending token, -1 when it is empty
  const qsizetype n = command.size();
  auto store = [&](QStringView token) { table.members[size_t(m)].tokens.push_back(token); };
  // A member that reaches ComMaxTokens tokens ends the scan; the rest of the command is ignored
  // without an error.
  auto full = [&] { return int(table.members[size_t(m)].tokens.size()) >= ComMaxTokens; };

  // With separators that include space, quote, parentheses, "=", "," and "\", "Cells(1, 2) = 5"
  // yields one member with the tokens Cells, (, 1, ",", 2, ), = and 5.
  for (qsizetype i = 0; i < n && !full(); ++i) {
    const QChar c = command[i];
    if (!IsSeparator(c, separators)) {
      if (pending < 0) pending = i;
      if (i == n - 1) {
        store(command.mid(pending, i + 1 - pending));
        pending = -1;
      }
      continue;
    }
    if (pending >= 0) {
      store(command.mid(pending, i - pending));
      pending = -1;
      if (full()) break;
    }
    ComTokenTable::Member& member = table.members[size_t(m)];
    switch (c.unicode()) {
      case u'\'': {
        // A quoted text is one token, quotes included, with no escape for a quote inside; an
        // unclosed quote makes the whole command malformed (0).
        const qsizetype close = command.indexOf(u'\'', i + 1);
        if (close < 0) return 0;
        store(command.mid(i, close + 1 - i));
        i = close;
        break;
      }
      case u' ':
        break;
      case u'(':
        ++member.open;
        store(command.mid(i, 1));
        break;
      case u')':
        // A ")" with no "(" before it in this member fails at once; other unbalanced counts are
        // caught at a "\" or at the end.
        if (member.open == 0) return 0;
        ++member.close;
        store(command.mid(i, 1));
        break;
      case u'=':
        // The count runs across all members, so a command holds at most one "=", and a "\" after
        // it fails below: only the last member can be a put.
        if (++equals == 2) return 0;
        store(command.mid(i, 1));
        break;
      case u',':
        store(command.mid(i, 1));
        break;
      case u'\\':
        // A member may end only with balanced parentheses, at most one pair, and at least one
        // token, and there must be room for another member.
        if (m == ComMaxMembers - 1 || member.open != member.close || member.open > 1 || member.tokens.empty() ||
            equals > 0)
          return 0;
        ++m;
        break;
      default:
        break;
    }
  }
  const ComTokenTable::Member& last = table.members[size_t(m)];
  if (last.open != last.close || last.open > 1 || last.tokens.empty()) return 0;
  return m + 1;
}

HRESULT ComParseArgument(ComStatement& statement, int memberIndex, const ComTokenTable& table) {
  ComStatementMember& member = statement.members[size_t(memberIndex)];
  member.argSlots.assign(ComMaxArguments, ComVariant());
  member.argCount = 0;
  const std::vector<QStringView>& tokens = table.members[size_t(memberIndex)].tokens;
  // States: 0 a value may follow; 1 after a value; 2 after "("; 3 after ")"; 4 after the name.
  int state = 0;
  bool inside = false;
  for (size_t k = 0; k < tokens.size(); ++k) {
    const QStringView token = tokens[k];
    const bool open = token == u"(", close = token == u")", equals = token == u"=", comma = token == u",";
    // The first token is the name unless it is punctuation, so "(" can only be the second token.
    if (k == 0 && !open && !close && !equals && !comma) {
      member.name = token.toString();
      state = 4;
    } else if (open) {
      if (k != 1) return E_INVALIDARG;
      inside = true;
      state = 2;
    } else if (close) {
      if (state != 1 && state != 2) return E_INVALIDARG;
      inside = false;
      state = 3;
    } else if (equals) {
      // "=" follows either the name ("Visible = #true") or a closing ")" ("Cells(1, 2) = 5").
      if (state != 3 && state != 4) return E_INVALIDARG;
      state = 0;
    } else if (comma) {
      // A comma must be inside the parentheses and after a value, so "f(1,,2)" fails; a left-out
      // argument is written "#optional".
      if (!inside || state != 1) return E_INVALIDARG;
      state = 0;
    } else {
      if (state != 0 && state != 2) return E_INVALIDARG;
      // The value after "=" is the last one parsed, so it lands in the lowest filled slot and
      // becomes args[0], where a put expects it; too many arguments give E_OUTOFMEMORY.
      if (member.argCount == ComMaxArguments) return E_OUTOFMEMORY;
      const HRESULT hr = ParseValue(member, tokens, k);
      if (hr != S_OK) return hr;
      state = 1;
    }
  }
  // A member may not end where a value is due: "Visible =" has no value to put.
  if (state == 0) return E_INVALIDARG;
  return S_OK;
}

int ComParseNumber(QStringView text, ComVariant* variant) {
  if (text.isEmpty()) return 0;
  int dots = 0, digits = 0;
  // A sign is allowed only first and a point only once: "-1.5" and "+7" pass, "1.2.3" and "1-2" do
  // not.
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text[i];
    if (c >= u'0' && c <= u'9')
      ++digits;
    else if ((c == u'-' || c == u'+') && i == 0)
      continue;
    else if (c == u'.' && dots == 0)
      ++dots;
    else
      return 0;
  }
  // A sign or a point alone is no number.
  if (digits == 0) return 0;
  QByteArray b = text.toLatin1();
  if (b.startsWith('+')) b.remove(0, 1);
  const char* begin = b.constData();
  const char* end = begin + b.size();
  auto readDouble = [&] {
    double d = 0;
    std::from_chars(begin, end, d, std::chars_format::fixed);
    *variant = ComVariant::Double(d);
    return 1;
  };
  if (dots) return readDouble();
  std::int64_t value = 0;
  const auto [stop, ec] = std::from_chars(begin, end, value);
  // A whole number beyond 64 bits keeps its size as a double instead of wrapping.
  if (ec == std::errc::result_out_of_range) return readDouble();
  if (ec != std::errc() || stop != end) return 0;
  // The narrowest signed type that holds the value, except that 0 is VT_I4: 100 is VT_I1, 1000
  // VT_I2, 100000 VT_I4 and 5000000000 VT_I8.
  VARTYPE type = VT_I8;
  if (value == 0)
    type = VT_I4;
  else if (value >= -128 && value <= 127)
    type = VT_I1;
  else if (value >= -32768 && value <= 32767)
    type = VT_I2;
  else if (value >= -2147483648LL && value <= 2147483647LL)
    type = VT_I4;
  *variant = ComVariant::Integer(value, type);
  return 1;
}

void ComUnescapeText(QString& text) {
  QString out;
  out.reserve(text.size());
  const qsizetype n = text.size();
  qsizetype i = 0;
  while (i < n) {
    const QChar c = text[i];
    if (c != u'$') {
      if (c == QChar(0)) break;  // a NUL ends the text, as it ends the string the server gets
      out += c;
      ++i;
      continue;
    }
    char16_t value = 0;
    bool escape = true;
    for (qsizetype k = 1; k <= 4; ++k) {
      if (i + k >= n) {  // the text ends within the digits: it is cut before the "$"
        text = out;
        return;
      }
      const char16_t d = text[i + k].unicode();
      int digit = -1;
      if (d >= u'0' && d <= u'9')
        digit = d - u'0';
      else if (d >= u'a' && d <= u'f')
        digit = d - u'a' + 10;
      else if (d >= u'A' && d <= u'F')
        digit = d - u'A' + 10;
      // A non-hex character within the four positions leaves the "$" as a literal: "a$zz" stays
      // "a$zz".
      if (digit < 0) {
        escape = false;
        break;
      }
      // Four digits make one 16-bit unit: "$0041" gives 0x41, the letter A.
      value = char16_t(value * 16 + digit);
    }
    if (!escape) {
      out += u'$';
      ++i;
      continue;
    }
    // The whole 16-bit unit: "$20AC" is the euro sign.
    if (value == 0) break;
    out += QChar(value);
    i += 5;
  }
  text = out;
}

HRESULT ComInvokeMember(int invokeKind, ComVariant* result, const std::shared_ptr<ComDispatchObject>& dispatch,
                        int memberIndex, ComStatement& statement) {
  ComStatementMember& member = statement.members[size_t(memberIndex)];
  DISPID id = DISPID_UNKNOWN;
  HRESULT hr = dispatch->GetIdOfName(member.name, &id);
  if (hr < 0) {
    ComRecordError(hr, member.name);
    return hr;
  }
  ComDispParams params;
  params.count = member.argCount;
  // args points at the first filled slot, which holds the last argument; the run continues to the
  // end of argSlots.
  if (member.argCount > 0) params.args = &member.argSlots[size_t(ComMaxArguments - member.argCount)];
  static const DISPID putId = DISPID_PROPERTYPUT;
  if (invokeKind & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) {
    params.namedArgs = &putId;
    params.namedCount = 1;
  }
  ComException exception;
  hr = dispatch->Invoke(id, invokeKind, params, result, &exception);
  if (hr == DISP_E_EXCEPTION) {
    if (exception.fillIn) exception.fillIn(exception);
    ComRecordError(hr, member.name, exception.description);
  } else if (hr < 0) {
    ComRecordError(hr, member.name);
  }
  return hr;
}

HRESULT ComDispatch(const std::shared_ptr<ComDispatchObject>& object, int invokeKind, VARTYPE wantedType,
                    ComVariant* result, const QString& command, ComStatement* statement) {
  std::unique_ptr<ComStatement> parsed;
  if (!statement) {
    // A statement parsed here lives in `parsed` and is freed on return; a prepared one is used as
    // it is.
    const HRESULT hr = ComParseStatement(command, &parsed);
    if (hr != S_OK) {
      ComRecordError(hr, QString(), QStringLiteral("malformed command"));
      return hr;
    }
    statement = parsed.get();
  }
  std::shared_ptr<ComDispatchObject> target = object;
  if (!target) return E_INVALIDARG;
  const int last = statement->memberCount - 1;
  // Each member but the last is called as a get-or-method call, and its result, through any
  // reference, must be an object: "Workbooks\Open('a.xls')" calls Workbooks and then Open on what
  // it returned.
  for (int i = 0; i < last; ++i) {
    ComVariant step;
    const HRESULT hr =
        ComInvokeMember(DISPATCH_METHOD | DISPATCH_PROPERTYGET, &step, target, i, *statement);
    if (hr < 0) return hr;
    const ComVariant& value = step.Deref();
    if ((value.vt != VT_DISPATCH && value.vt != VT_UNKNOWN) || !value.object) {
      ComRecordError(-1, statement->members[size_t(i)].name, QStringLiteral("no object"));
      // -1 is the layer's own code for a step that gave no object; Command turns it into S_FALSE.
      return -1;
    }
    target = value.object;
  }
  if (result) *result = ComVariant();
  HRESULT hr = ComInvokeMember(invokeKind, result, target, last, *statement);
  // Conversion happens only for a non-zero wanted type that differs from the result's; a failed
  // conversion is recorded and its code returned.
  if (hr >= 0 && result && wantedType != 0 && result->vt != wantedType) {
    hr = ComChangeType(*result, wantedType);
    if (hr != S_OK) ComRecordError(hr, statement->members[size_t(last)].name);
  }
  return hr;
}

void ComFreeStatementParts(ComStatement& statement) {
  // Clears only the members memberCount counts, then the count itself.
  for (int m = 0; m < statement.memberCount; ++m) {
    ComStatementMember& member = statement.members[size_t(m)];
    member.name.clear();
    member.argSlots.clear();
    member.argCount = 0;
  }
  statement.memberCount = 0;
}

void ComFreeStatement(std::unique_ptr<ComStatement>& statement) {
  if (!statement) return;
  ComFreeStatementParts(*statement);
  statement.reset();
}
