// Command strings against a recording object: what each command calls, in which kind, with which
// arguments and types, and which commands call nothing.
#include <gtest/gtest.h>

#include <thread>

#include "com_recorder.h"
#include "platform/com/comate.h"
#include "platform/com/command_strings.h"
#include "test_support.h"

namespace {
// Each test gets a fresh object of the recorder class registered under the same name, and TearDown
// checks that every object the test created was released.
class ComCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    object_ = ComCreateObject(QStringLiteral("Tabulon.TestRecorder"), 0, 1);
    ASSERT_NE(object_, nullptr);
  }
  void TearDown() override {
    // A test may release object_ itself and set it to null.
    if (object_) object_->Release();
    EXPECT_EQ(ComLiveObjects(), 0);
  }
  // The recorder's log receives one line per call it sees; tests clear it before the step they
  // check.
  QStringList& Lines() { return recorder_.log().lines; }

  // Declared before object_, so the class is registered by the time SetUp creates the object.
  ScopedRecorderClass recorder_{QStringLiteral("Tabulon.TestRecorder")};
  COMateObject* object_ = nullptr;
};

enum Op { Method, Put, Text };

// The expected result and recorded lines; an empty calls list means the object saw no call.
struct CommandCase {
  Op op;
  const char* command;
  HRESULT result;
  std::vector<const char*> calls;
};

// CallMethod and WriteProperty return their HRESULT, while ReadString returns text, so its code is
// taken from ComLastError.
QString Perform(COMateObject* o, Op op, const QString& command, HRESULT* hr) {
  switch (op) {
    case Method:
      *hr = o->CallMethod(command);
      return {};
    case Put:
      *hr = o->WriteProperty(command);
      return {};
    case Text: {
      const QString text = o->ReadString(command);
      *hr = ComLastError().code;
      return text;
    }
  }
  // Reached only with an Op outside the three.
  return {};
}

// Fills %1 with 1..count and joins the pieces, so ("M%1", 3, "\\") gives M1\M2\M3.
QString Repeated(const QString& piece, int count, const QString& separator) {
  QStringList parts;
  for (int i = 0; i < count; ++i) parts << piece.arg(i + 1);
  return parts.join(separator);
}
}  // namespace

// Each line reads kind, member path, then type and value per argument; a path A\B first records
// "call A", then the last member with its whole path. Integers take the smallest signed type that
// fits, except zero, which is I4, and values beyond I8 become R8.
TEST_F(ComCommands, EveryCommandCallsWhatItSays) {
  const CommandCase cases[] = {
      // Puts: blanks and the case of "#true" change nothing; the value comes named as the put's.
      {Put, "Visible = #True", S_OK, {"put Visible = BOOL -1"}},
      {Put, "Visible=#true", S_OK, {"put Visible = BOOL -1"}},
      {Put, "PageSetup\\LeftMargin=16.0", S_OK, {"call PageSetup", "put PageSetup\\LeftMargin = R8 16"}},
      {Put, "Cells(2,3) = 'x'", S_OK, {"put Cells(I1 2, I1 3) = BSTR 'x'"}},
      {Method, "Quit(0)", S_OK, {"method Quit(I4 0)"}},
      {Method, "Selection\\GoTo(0,1)", S_OK, {"call Selection", "method Selection\\GoTo(I4 0, I1 1)"}},
      {Method, "Documents\\Add()", S_OK, {"call Documents", "method Documents\\Add()"}},
      {Method,
       "ActiveDocument\\SaveAs('C:\\Users\\a b\\list.docx', 16 As Long)",
       S_OK,
       {"call ActiveDocument", "method ActiveDocument\\SaveAs(BSTR 'C:\\Users\\a b\\list.docx', I4 16)"}},
      {Method, "Add(1, 'a, b (c) = d')", S_OK, {"method Add(I1 1, BSTR 'a, b (c) = d')"}},
      // Escapes: four digits are one UTF-16 unit; a "$" without them stays; a text ending
      // within them is cut before the "$"; a NUL ends the text.
      {Method, "Say('a$0027b$0024c')", S_OK, {"method Say(BSTR 'a'b$c')"}},
      {Method, "Say('$20AC $00e9')", S_OK, {"method Say(BSTR '€ é')"}},
      {Method, "Say('x$12G4')", S_OK, {"method Say(BSTR 'x$12G4')"}},
      {Method, "Say('end$00')", S_OK, {"method Say(BSTR 'end')"}},
      {Method, "Say('a$0000b')", S_OK, {"method Say(BSTR 'a')"}},
      // Literal words and numbers.
      {Method, "Say(#nullstring, #NullString)", S_OK, {"method Say(BSTR '', BSTR '')"}},
      {Method,
       "Say(#empty, #optional, #OPT, #void, #FALSE)",
       S_OK,
       {"method Say(ERROR 0x80020004, ERROR 0x80020004, ERROR 0x80020004, I4 0, BOOL 0)"}},
      {Method,
       "Say(123, -129, 40000, 3000000000, 0, 1.5, 1.)",
       S_OK,
       {"method Say(I1 123, I2 -129, I4 40000, I8 3000000000, I4 0, R8 1.5, R8 1)"}},
      {Method,
       "Say(+5, -0, .5, -9223372036854775808)",
       S_OK,
       {"method Say(I1 5, I4 0, R8 0.5, I8 -9223372036854775808)"}},
      {Method, "Say(99999999999999999999, -99999999999999999999)", S_OK, {"method Say(R8 1e+20, R8 -1e+20)"}},
      // Types after "as", in any case.
      {Method,
       "Say(1 as boolean, 1 As String, 5 AS quad, 5 as uqword, 2 as double, 2 as single, 5 as int)",
       S_OK,
       {"method Say(BOOL -1, BSTR '1', I8 5, UI8 5, R8 2, R4 2, INT 5)"}},
      {Method,
       "Say('2023-05-01 10:00:00' as date, '12' As Long, 200 as ubyte, 7 as uint)",
       S_OK,
       {"method Say(DATE 2023-05-01 10:00:00, I4 12, UI1 200, UINT 7)"}},
      {Method, "Say(300 as ubyte)", DISP_E_OVERFLOW, {}},
      {Method, "Say('abc' as long)", DISP_E_TYPEMISMATCH, {}},
      // Malformed: nothing is called.
      {Method, "", E_INVALIDARG, {}},
      {Method, "Say(1,,2)", E_INVALIDARG, {}},
      {Method, "Say(1,)", E_INVALIDARG, {}},
      {Method, "Say(1 2)", E_INVALIDARG, {}},
      {Method, "Say)1(", E_INVALIDARG, {}},
      {Method, "Say((1))", E_INVALIDARG, {}},
      {Method, "Say(1)(2)", E_INVALIDARG, {}},
      {Method, "Say x(1)", E_INVALIDARG, {}},
      {Method, "A=1\\B", E_INVALIDARG, {}},
      {Method, "A(1)=2=3", E_INVALIDARG, {}},
      {Method, "Say('abc)", E_INVALIDARG, {}},
      {Method, "\\Say", E_INVALIDARG, {}},
      {Method, "Say\\", E_INVALIDARG, {}},
      {Method, "=1", E_INVALIDARG, {}},
      {Method, "Say(#bogus)", E_INVALIDARG, {}},
      {Method, "Say(1 as bogus)", E_INVALIDARG, {}},
      {Method, "Say(1.2.3)", E_INVALIDARG, {}},
      {Method, "Say(12a)", E_INVALIDARG, {}},
      {Method, "Say(1-2)", E_INVALIDARG, {}},
      {Method, "Say(-)", E_INVALIDARG, {}},
      {Method, "Say(+)", E_INVALIDARG, {}},
      {Method, "Say(.)", E_INVALIDARG, {}},
      {Method, "Say('a' As COMateObject)", E_INVALIDARG, {}},
      {Method, "Say(1.5 as variant)", E_INVALIDARG, {}},
      {Method, "Say('a' byref)", E_INVALIDARG, {}},
      // A member ending right after "=" has no value to put.
      {Put, "Visible =", E_INVALIDARG, {}},
      {Put, "Cells(1,1)=", E_INVALIDARG, {}},
  };
  // Clearing per case keeps one command's calls out of the next case's comparison.
  for (const CommandCase& c : cases) {
    Lines().clear();
    HRESULT hr = S_OK;
    Perform(object_, c.op, QString::fromUtf8(c.command), &hr);
    QStringList expected;
    for (const char* call : c.calls) expected << QString::fromUtf8(call);
    EXPECT_EQ(hr, c.result) << c.command;
    EXPECT_EQ(Lines(), expected) << c.command;
  }
}

// The raw arguments arrive in reverse, as IDispatch::Invoke receives them, while the readable
// lines keep command order.
TEST_F(ComCommands, ArgumentsReachTheObjectLastFirst) {
  recorder_.log().rawArgs.clear();
  EXPECT_EQ(object_->CallMethod(QStringLiteral("GoTo(0,1)")), S_OK);
  ASSERT_EQ(recorder_.log().rawArgs.size(), 1u);
  EXPECT_EQ(recorder_.log().rawArgs[0], QStringList({"I1 1", "I4 0"}));
}

// A parsed statement is reused by CallMethod with an empty command; freeing it resets the pointer,
// and a failed parse leaves it null.
TEST_F(ComCommands, APreparedStatementIsCalledAgain) {
  std::unique_ptr<ComStatement> statement;
  ASSERT_EQ(ComParseStatement(QStringLiteral("Selection\\TypeText('x')"), &statement), S_OK);
  EXPECT_EQ(statement->memberCount, 2);
  EXPECT_EQ(object_->CallMethod(QString(), statement.get()), S_OK);
  EXPECT_EQ(object_->CallMethod(QString(), statement.get()), S_OK);
  EXPECT_EQ(Lines(), QStringList({"call Selection", "method Selection\\TypeText(BSTR 'x')", "call Selection",
                                  "method Selection\\TypeText(BSTR 'x')"}));
  ComFreeStatement(statement);
  EXPECT_FALSE(statement);
  EXPECT_EQ(ComParseStatement(QStringLiteral("Say(1,,2)"), &statement), E_INVALIDARG);
  EXPECT_FALSE(statement);
}

// Twenty arguments pass and twenty-one give E_OUTOFMEMORY; a twenty-member path passes and
// twenty-one give E_INVALIDARG, and nothing is called in either failing case.
TEST_F(ComCommands, TwentyArgumentsAndMembersAreTheLimit) {
  const QString twenty = QStringLiteral("Say(") + Repeated(QStringLiteral("%1"), 20, QStringLiteral(",")) + u')';
  const QString twentyOne = QStringLiteral("Say(") + Repeated(QStringLiteral("%1"), 21, QStringLiteral(",")) + u')';
  EXPECT_EQ(object_->CallMethod(twenty), S_OK);
  ASSERT_EQ(Lines().size(), 1);
  EXPECT_TRUE(Lines()[0].endsWith(QStringLiteral("I1 19, I1 20)"))) << Lines()[0].toStdString();
  Lines().clear();
  EXPECT_EQ(object_->CallMethod(twentyOne), E_OUTOFMEMORY);
  EXPECT_TRUE(Lines().isEmpty());

  EXPECT_EQ(object_->CallMethod(Repeated(QStringLiteral("M%1"), 20, QStringLiteral("\\"))), S_OK);
  // Nineteen "call" lines for the path steps plus the final method line.
  EXPECT_EQ(Lines().size(), 20);
  EXPECT_EQ(Lines().last(),
            Repeated(QStringLiteral("M%1"), 20, QStringLiteral("\\")).prepend(QStringLiteral("method ")) +
                QStringLiteral("()"));
  Lines().clear();
  EXPECT_EQ(object_->CallMethod(Repeated(QStringLiteral("M%1"), 21, QStringLiteral("\\"))), E_INVALIDARG);
  EXPECT_TRUE(Lines().isEmpty());
}

TEST_F(ComCommands, APathStepWithoutAnObjectEndsTheCommand) {
  recorder_.log().Answer(QStringLiteral("Selection"), ComVariant::Text(QStringLiteral("not an object")));
  recorder_.log().Answer(QStringLiteral("Empty"), ComVariant());
  recorder_.log().Answer(QStringLiteral("Nothing"), ComVariant::Object(nullptr));
  // The layer's -1 becomes 1 for the command operations; the last member is never called.
  EXPECT_EQ(object_->CallMethod(QStringLiteral("Selection\\GoTo(0,1)")), S_FALSE);
  EXPECT_EQ(object_->WriteProperty(QStringLiteral("Empty\\Bold = #True")), S_FALSE);
  EXPECT_EQ(object_->WriteProperty(QStringLiteral("Nothing\\Bold = #True")), S_FALSE);
  EXPECT_EQ(Lines(), QStringList({"call Selection", "call Empty", "call Nothing"}));
  EXPECT_EQ(object_->ReadString(QStringLiteral("Nothing\\Name")), QString());
  EXPECT_EQ(object_->ReadObject(QStringLiteral("Nothing")), nullptr);
  // The null object read created no object, so only object_ is alive.
  EXPECT_EQ(ComLiveObjects(), 1);
}

TEST_F(ComCommands, ReadsConvertTheirResult) {
  recorder_.log().Answer(QStringLiteral("Big"), ComVariant::Integer(5000000000LL, VT_I8));
  recorder_.log().Answer(QStringLiteral("Small"), ComVariant::Integer(-7, VT_I2));
  recorder_.log().Answer(QStringLiteral("Half"), ComVariant::Text(QStringLiteral("2.5")));
  recorder_.log().Answer(QStringLiteral("Flag"), ComVariant::Bool(true));
  recorder_.log().Answer(QStringLiteral("Cut"), ComVariant::Text(QStringLiteral("ab") + QChar(0) + QStringLiteral("cd")));
  recorder_.log().Answer(QStringLiteral("When"), ComVariant::Text(QStringLiteral("1970-01-02 00:00:01")));
  EXPECT_EQ(object_->ReadInteger(QStringLiteral("Big")), 5000000000LL);
  EXPECT_EQ(object_->ReadInteger(QStringLiteral("Small")), -7);
  EXPECT_EQ(object_->ReadInteger(QStringLiteral("Half")), 2);  // ties to even
  EXPECT_EQ(object_->ReadReal(QStringLiteral("Half")), 2.5);
  EXPECT_EQ(object_->ReadString(QStringLiteral("Flag")), QStringLiteral("True"));
  EXPECT_EQ(object_->ReadString(QStringLiteral("Big")), QStringLiteral("5000000000"));
  // Seconds since 1970-01-01: one day plus one second is 86401.
  EXPECT_EQ(object_->ReadDate(QStringLiteral("When")), 86401);
  EXPECT_EQ(object_->ReadString(QStringLiteral("Cut")), QStringLiteral("ab"));
  // A path through a non-object gives 0.
  EXPECT_EQ(object_->ReadInteger(QStringLiteral("Flag\\Nope")), 0);

  // A variant read keeps the member's own type, here VT_I2.
  std::unique_ptr<ComVariant> v = object_->ReadVariant(QStringLiteral("Small"));
  ASSERT_TRUE(v);
  EXPECT_EQ(v->vt, VT_I2);

  // An object converts only to an object.
  EXPECT_EQ(object_->ReadString(QStringLiteral("Document")), QString());
  EXPECT_EQ(ComLastError().code, DISP_E_TYPEMISMATCH);
  // Each object read adds one live object: object_, doc and unknown make 3.
  COMateObject* doc = object_->ReadObject(QStringLiteral("Document"));
  ASSERT_NE(doc, nullptr);
  COMateObject* unknown = object_->ReadObject(QStringLiteral("Document"), nullptr, VT_UNKNOWN);
  ASSERT_NE(unknown, nullptr);
  EXPECT_EQ(ComLiveObjects(), 3);
  EXPECT_EQ(object_->ReadObject(QStringLiteral("Small")), nullptr);
  EXPECT_EQ(ComLiveObjects(), 3);
  unknown->Release();
  doc->Release();
}

// Objects and held variants reach commands as handle numbers; "0 as idispatch" gives a null
// dispatch and "0 as variant" is recorded as I4 0.
TEST_F(ComCommands, ObjectsAndVariantsTravelByHandle) {
  COMateObject* cell = object_->ReadObject(QStringLiteral("Cells(1,1)"));
  ASSERT_NE(cell, nullptr);
  auto array = ComCreateSafeArray(VT_DISPATCH, 0, 3);
  ComHeldVariant held(ComVariant::Array(array));
  Lines().clear();
  EXPECT_EQ(object_->CallMethod(QStringLiteral("Hyperlinks\\Add(") + cell->AsArgument() + QStringLiteral(",'x')")),
            S_OK);
  EXPECT_EQ(
      object_->CallMethod(QStringLiteral("Store(") + QString::number(cell->Handle()) + QStringLiteral(" as object, ") +
                          QString::number(cell->Handle()) + QStringLiteral(" as iunknown, 0 as idispatch)")),
      S_OK);
  EXPECT_EQ(object_->CallMethod(QStringLiteral("Load('u', ") + held.AsArgument() + u')'), S_OK);
  EXPECT_EQ(object_->CallMethod(QStringLiteral("Keep(0 as variant)")), S_OK);
  EXPECT_EQ(Lines(), QStringList({"call Hyperlinks", "method Hyperlinks\\Add(DISPATCH <Cells>, BSTR 'x')",
                                  "method Store(DISPATCH <Cells>, UNKNOWN <Cells>, DISPATCH null)",
                                  "method Load(BSTR 'u', ARRAY|DISPATCH[3])", "method Keep(I4 0)"}));

  // A released or never given handle reaches nothing.
  const qint64 gone = cell->Handle();
  cell->Release();
  Lines().clear();
  for (const QString& argument :
       {QString::number(gone) + QStringLiteral(" As COMateObject"),
        QString::number(gone) + QStringLiteral(" as object"), QStringLiteral("999999 as variant"),
        QStringLiteral("999999 byref"), QString::number(held.Handle()) + QStringLiteral(" As COMateObject")})
    EXPECT_EQ(object_->CallMethod(QStringLiteral("Use(") + argument + u')'), E_INVALIDARG) << argument.toStdString();
  EXPECT_TRUE(Lines().isEmpty());
  // Clearing empties the held variant and drops its array.
  EXPECT_EQ(ComClearVariant(held.Value()), S_OK);
  EXPECT_EQ(held.Value().vt, VT_EMPTY);
  EXPECT_FALSE(held.Value().array);
}

TEST_F(ComCommands, FailuresAreKeptPerThreadUntilTheLastObjectGoes) {
  recorder_.log().Fail(QStringLiteral("Save"), DISP_E_EXCEPTION, QStringLiteral("disk full"));
  EXPECT_EQ(object_->CallMethod(QStringLiteral("Save('a')")), DISP_E_EXCEPTION);
  ComErrorRecord e = ComLastError();
  EXPECT_EQ(e.code, DISP_E_EXCEPTION);
  EXPECT_EQ(e.member, QStringLiteral("Save"));
  EXPECT_EQ(e.exceptionText, QStringLiteral("disk full"));
  ComErrorRecord other;
  // Another thread has its own empty record.
  std::thread([&] { other = ComLastError(); }).join();
  EXPECT_EQ(other.code, S_OK);

  // Releasing the last object clears this thread's record too.
  object_->Release();
  object_ = nullptr;
  EXPECT_EQ(ComLastError().code, S_OK);
  EXPECT_TRUE(ComLastError().member.isEmpty());
}

TEST_F(ComCommands, ReferencesLetTheMemberWriteBack) {
  class Counter : public ComMemberObject {
   public:
    // Names match in any case, as bump and BUMP show; "as long" turns the text 41 into I4 before
    // the call, so the member sees I4 and writes back 42, and the second call adds 1 to that.
    Counter() {
      AddMember(QStringLiteral("Bump"), [this](ComCall& call) -> HRESULT {
        seen = ComTypeName(call.Arg(0).vt);
        ComVariant* target = call.RefArg(0);
        if (!target) return DISP_E_TYPEMISMATCH;
        *target = ComVariant::Integer(call.Arg(0).integer + 1, VT_I4);
        return S_OK;
      });
    }
    QString seen;
  };
  auto counter = std::make_shared<Counter>();
  COMateObject* o = ComWrapInterface(counter);
  ASSERT_NE(o, nullptr);
  ComHeldVariant value(ComVariant::Text(QStringLiteral("41")));
  EXPECT_EQ(
      o->CallMethod(QStringLiteral("bump(") + QString::number(value.Handle()) + QStringLiteral(" byref as long)")),
      S_OK);
  EXPECT_EQ(value.Value().vt, VT_I4);
  EXPECT_EQ(value.Value().integer, 42);
  EXPECT_EQ(counter->seen, QStringLiteral("I4"));
  EXPECT_EQ(o->CallMethod(QStringLiteral("BUMP(") + QString::number(value.Handle()) + QStringLiteral(" byref)")), S_OK);
  EXPECT_EQ(value.Value().integer, 43);
  // An unknown member gives DISP_E_UNKNOWNNAME and the record names it.
  EXPECT_EQ(o->CallMethod(QStringLiteral("Missing(1)")), DISP_E_UNKNOWNNAME);
  EXPECT_EQ(ComLastError().member, QStringLiteral("Missing"));
  o->Release();
}

// ComParseNumber returns 1 for a number and picks the smallest integer type: 127 is I1 and 128 is
// I2, while exponents and leading blanks are refused.
TEST(ComNumbers, ParseAndUnescape) {
  struct Case {
    const char* text;
    int isNumber;
    const char* description;
  };
  const Case cases[] = {
      {"127", 1, "I1 127"},
      {"-128", 1, "I1 -128"},
      {"128", 1, "I2 128"},
      {"-32769", 1, "I4 -32769"},
      {"2147483648", 1, "I8 2147483648"},
      {"0.25", 1, "R8 0.25"},
      {"18446744073709551616", 1, "R8 18446744073709551616"},
      {"-", 0, ""},
      {"+", 0, ""},
      {".", 0, ""},
      {"-.", 0, ""},
      {"", 0, ""},
      {"1e5", 0, ""},
      {" 1", 0, ""},
  };
  for (const Case& c : cases) {
    ComVariant v;
    EXPECT_EQ(ComParseNumber(QString::fromLatin1(c.text), &v), c.isNumber) << c.text;
    if (c.isNumber) {
      EXPECT_EQ(ComVariantDescription(v), QString::fromLatin1(c.description)) << c.text;
    }
  }
  // $0024 gives $, $0027 gives a quote, the next $ is followed by $004 and so stays, and $0041
  // gives A.
  QString text = QStringLiteral("$0024$0027$$0041");
  ComUnescapeText(text);
  EXPECT_EQ(text, QStringLiteral("$'$A"));
}
