#pragma once
// Command strings: every call into an automation object is one text such as
// "Selection\Font\Bold=#True", "PageSetup\LeftMargin=16.0" or "ParseName('a$0027b.jpg')".
//
// Syntax: a path of at most 20 members separated by "\"; every member but the last must return an
// object. A member is a name, optionally followed directly by one argument list "(a, b)" of at most
// 20 arguments (none empty; "#optional" leaves one out). A put ends the last member with "=" and
// the value. Values: a text in apostrophes ("$" and four hexadecimal digits stand for one UTF-16
// unit: "$0027" is "'", "$0024" is "$"), a number ("." as decimal point), "#true", "#false",
// "#empty"/"#optional"/"#opt", "#void", "#nullstring", each optionally followed by "byref" and
// "as TYPE". Handles (COMateObject::Handle, ComHeldVariant::Handle) pass objects and variants:
// "12 As COMateObject", "7 as variant", "7 byref".
//
// Parsing calls nothing: a malformed command fails as a whole with E_INVALIDARG (E_OUTOFMEMORY for
// a 21st argument) before any member is called.
#include <QString>
#include <QStringView>
#include <array>
#include <memory>
#include <vector>

#include "platform/com/com_types.h"
#include "platform/com/variant.h"

class ComDispatchObject;

constexpr int ComMaxMembers = 20;
constexpr int ComMaxArguments = 20;
constexpr int ComMaxTokens = 200;
// The separators of a command: "(", ")", ",", "\", "'", "=" and the blank.
inline constexpr char16_t ComSeparators[] = u"(),\\'= ";

// A parsed command. Each member's arguments fill its 20 slots from the last one backwards, so
// the used slots, read from the lowest up, are the arguments last first.
struct ComStatementMember {
  QString name;
  int argCount = 0;
  std::vector<ComVariant> argSlots;  // ComMaxArguments values once the member is parsed
};
struct ComStatement {
  int memberCount = 0;
  std::array<ComStatementMember, ComMaxMembers> members;
};

// The tokens of a command per member, as views into the command text.
struct ComTokenTable {
  struct Member {
    int open = 0, close = 0;
    std::vector<QStringView> tokens;
  };
  std::array<Member, ComMaxMembers> members;
};

// Parses (unless a prepared statement is given), walks the member path from `object` with
// property gets and calls the last member with `invokeKind`; converts the result to `wantedType`
// (0: as it came). -1 when a step of the path gives no object (the last member is then not
// called); E_INVALIDARG for a null object.
HRESULT ComDispatch(const std::shared_ptr<ComDispatchObject>& object, int invokeKind, VARTYPE wantedType,
                    ComVariant* result, const QString& command, ComStatement* statement);
HRESULT ComParseStatement(const QString& command, std::unique_ptr<ComStatement>* statement);
// The number of members, 0 for a malformed command.
int ComTokenise(QStringView command, QStringView separators, ComTokenTable& tokens);
// Member `member` (0-based) of the token table into the statement: name, arguments, put value.
HRESULT ComParseArgument(ComStatement& statement, int member, const ComTokenTable& tokens);
// 1 and the value when the text is a number, else 0.
int ComParseNumber(QStringView text, ComVariant* variant);
// Replaces the "$XXXX" escapes of a quoted text in place.
void ComUnescapeText(QString& text);
// Calls member `member` (0-based) of the statement on `dispatch`.
HRESULT ComInvokeMember(int invokeKind, ComVariant* result, const std::shared_ptr<ComDispatchObject>& dispatch,
                        int member, ComStatement& statement);
// Frees a statement and everything its members hold.
void ComFreeStatementParts(ComStatement& statement);
void ComFreeStatement(std::unique_ptr<ComStatement>& statement);
