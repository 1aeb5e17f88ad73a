// Creating automation objects, the live count, and the layer's value conversions.
#include <gtest/gtest.h>

#include "com_recorder.h"
#include "platform/com/class_table.h"
#include "platform/com/comate.h"
#include "platform/com/variant.h"

TEST(ComObjects, CreationByProgIdOrClassIdentifier) {
  ScopedRecorderClass recorder(QStringLiteral("Word.Application"));
  // The baseline lets each case expect exactly one more live object while its object exists, and
  // the baseline again once it is released.
  const int before = ComLiveObjects();
  struct Case {
    QString id;
    int hostFlag;
    bool made;
  };
  // ProgIDs and class identifiers match whatever their case. A malformed identifier, an empty one
  // and a well-formed but unregistered one all fail, as do names the layer does not provide.
  const Case cases[] = {
      {QStringLiteral("Word.Application"), 0, true},
      {QStringLiteral("word.application"), 0, true},
      {recorder.clsid(), 0, true},
      {recorder.clsid().toLower(), 0, true},
      {QStringLiteral("Word.Application"), 1, false},  // no window hosts an object
      {QStringLiteral("Excel.Application"), 0, false},
      {QStringLiteral("InternetExplorer.Application"), 0, false},
      {QString(), 0, false},
      {QStringLiteral("{not-a-class}"), 0, false},
      {QStringLiteral("{00000000-0000-0000-0000-000000000001}"), 0, false},
      {QStringLiteral("Shell.Application"), 0, true},
      {QStringLiteral("WScript.Shell"), 0, true},
  };
  for (const Case& c : cases) {
    COMateObject* o = ComCreateObject(c.id, c.hostFlag, 1);
    EXPECT_EQ(o != nullptr, c.made) << c.id.toStdString();
    EXPECT_EQ(ComLiveObjects(), before + (c.made ? 1 : 0)) << c.id.toStdString();
    if (o) {
      // Release answering 0 shows the test held the only reference, so the count is back at the
      // baseline before the next case.
      EXPECT_EQ(o->Release(), 0);
    }
  }
  EXPECT_EQ(ComLiveObjects(), before);
  EXPECT_EQ(ComClassIdOf(QStringLiteral("Shell.Application")), ComClassIdOf(QStringLiteral("SHELL.APPLICATION")));
  EXPECT_TRUE(ComClassIdOf(QStringLiteral("Shell.Application")).startsWith(u'{'));
  COMateObject* failed = ComCreateObject(QStringLiteral("Excel.Application"), 0, 1);
  EXPECT_EQ(failed, nullptr);
  // A failed creation leaves REGDB_E_CLASSNOTREG, the code for an unregistered class, as the last
  // error.
  EXPECT_EQ(ComLastError().code, REGDB_E_CLASSNOTREG);
}

TEST(ComObjects, EmptyCommandsCallNothing) {
  ScopedRecorderClass recorder(QStringLiteral("Tabulon.Empty"));
  COMateObject* o = ComCreateObject(QStringLiteral("Tabulon.Empty"));
  ASSERT_NE(o, nullptr);
  // An empty command is refused before any dispatch: methods and property writes answer
  // E_INVALIDARG, while reads answer their empty value, an empty string, 0 or null.
  EXPECT_EQ(o->CallMethod(QString()), E_INVALIDARG);
  EXPECT_EQ(o->WriteProperty(QString()), E_INVALIDARG);
  EXPECT_EQ(o->ReadString(QString()), QString());
  EXPECT_EQ(o->ReadInteger(QString()), 0);
  EXPECT_EQ(o->ReadObject(QString()), nullptr);
  // The log stays empty, so none of the five calls reached the object.
  EXPECT_TRUE(recorder.log().lines.isEmpty());
  o->Release();
  EXPECT_EQ(ComLiveObjects(), 0);
}

TEST(ComObjects, EnumeratorWalksACollection) {
  class Bag : public ComMemberObject {
   public:
    Bag() {
      // _NewEnum is registered under DISPID_NEWENUM, the identifier through which a collection
      // hands out its enumerator. Each call answers a fresh list holding a child Bag and the
      // integer 7.
      AddMember(
          QStringLiteral("_NewEnum"),
          [](ComCall& call) -> HRESULT {
            auto child = std::make_shared<Bag>();
            call.SetResult(ComVariant::Object(std::make_shared<ComListEnumerator>(
                std::vector<ComVariant>{ComVariant::Object(child), ComVariant::Integer(7)})));
            return S_OK;
          },
          DISPID_NEWENUM);
      // Self answers a new Bag, so NewEnumerator("Self") first reads this property and then asks
      // that Bag for its enumerator.
      AddReadOnly(QStringLiteral("Self"), [this] { return ComVariant::Object(std::make_shared<Bag>()); });
    }
  };
  COMateObject* o = ComWrapInterface(std::make_shared<Bag>());
  ComEnumeration* e = o->NewEnumerator(QStringLiteral("Self"));
  ASSERT_NE(e, nullptr);
  COMateObject* first = e->NextObject();
  EXPECT_NE(first, nullptr);
  std::unique_ptr<ComVariant> second = e->NextVariant();
  ASSERT_TRUE(second);
  EXPECT_EQ(second->integer, 7);
  // After two elements the enumerator is spent and answers null. Reset rewinds it, so the next
  // read succeeds again.
  EXPECT_FALSE(e->NextVariant());
  EXPECT_EQ(e->Reset(), S_OK);
  EXPECT_TRUE(e->NextVariant());
  e->Release();
  if (first) first->Release();
  o->Release();
  EXPECT_EQ(ComLiveObjects(), 0);
}

TEST(ComVariants, ConversionsIgnoreTheLocale) {
  struct Case {
    ComVariant from;
    VARTYPE to;
    HRESULT result;
    const char* description;
  };
  auto text = [](const char* t) { return ComVariant::Text(QString::fromUtf8(t)); };
  // Text parses with a period as the decimal mark in any locale, so "1,5" is a mismatch. True
  // becomes -1. Text-to-integer rounds half to even: 4.5 gives 4 and 5.5 gives 6. 2147483647.5
  // rounds to 2147483648, one past the I4 maximum, hence overflow. 9223372036854775808 is one past
  // the signed 64-bit maximum, while 18446744073709551615 is the unsigned maximum and fits.
  const Case cases[] = {
      {ComVariant::Double(1.5), VT_BSTR, S_OK, "BSTR '1.5'"},
      {ComVariant::Bool(true), VT_BSTR, S_OK, "BSTR 'True'"},
      {ComVariant::Bool(false), VT_I4, S_OK, "I4 0"},
      {ComVariant::Bool(true), VT_I4, S_OK, "I4 -1"},
      {text("False"), VT_BOOL, S_OK, "BOOL 0"},
      {text("true"), VT_BOOL, S_OK, "BOOL -1"},
      {text("0.0"), VT_BOOL, S_OK, "BOOL 0"},
      {text(" 42 "), VT_I4, S_OK, "I4 42"},
      {text("4.5"), VT_I4, S_OK, "I4 4"},
      {text("5.5"), VT_I4, S_OK, "I4 6"},
      {text("1,5"), VT_R8, DISP_E_TYPEMISMATCH, ""},
      {text("abc"), VT_I4, DISP_E_TYPEMISMATCH, ""},
      {text("9223372036854775808"), VT_I8, DISP_E_OVERFLOW, ""},
      {text("18446744073709551615"), VT_UI8, S_OK, "UI8 18446744073709551615"},
      {ComVariant::Integer(300), VT_UI1, DISP_E_OVERFLOW, ""},
      {ComVariant::Integer(-1, VT_I8), VT_UI8, DISP_E_OVERFLOW, ""},
      {ComVariant::Integer(-1, VT_I8), VT_UI4, DISP_E_OVERFLOW, ""},
      {ComVariant::Double(1e300), VT_R4, DISP_E_OVERFLOW, ""},
      {ComVariant::Double(2147483647.5), VT_I4, DISP_E_OVERFLOW, ""},
      {ComVariant(), VT_BSTR, S_OK, "BSTR ''"},
      {ComVariant(), VT_I4, S_OK, "I4 0"},
      {ComVariant::Object(nullptr), VT_BSTR, DISP_E_TYPEMISMATCH, ""},
      {ComVariant::Object(nullptr), VT_UNKNOWN, S_OK, "UNKNOWN null"},
      {ComVariant::Error(DISP_E_PARAMNOTFOUND), VT_I4, DISP_E_TYPEMISMATCH, ""},
      {text("2023-05-01"), VT_DATE, S_OK, "DATE 2023-05-01"},
      {text("1899-12-29 06:00"), VT_DATE, S_OK, "DATE 1899-12-29 06:00:00"},
      {text("2023-13-01"), VT_DATE, DISP_E_TYPEMISMATCH, ""},
      {ComVariant::Array(ComCreateSafeArray(VT_I4, 0, 2)), VT_BSTR, DISP_E_TYPEMISMATCH, ""},
  };
  for (const Case& c : cases) {
    ComVariant v = c.from;
    // A failed change must leave the variant as it was, which the else branch checks by comparing
    // descriptions.
    EXPECT_EQ(ComChangeType(v, c.to), c.result) << ComVariantDescription(c.from).toStdString() << " -> " << c.to;
    if (c.result == S_OK) {
      EXPECT_EQ(ComVariantDescription(v), QString::fromUtf8(c.description));
    } else {
      EXPECT_EQ(ComVariantDescription(v), ComVariantDescription(c.from));
    }
  }
  // VT_DATE counts days from 1899-12-30; before that day the whole part counts back while the
  // fraction stays the time of day. One day back plus 6 hours, a quarter day, gives -1.25.
  ComVariant date = ComVariant::Text(QStringLiteral("1899-12-29 06:00"));
  ComChangeType(date, VT_DATE);
  EXPECT_DOUBLE_EQ(date.real, -1.25);
}

TEST(ComVariants, ArraysAreCopiedAndDestroyed) {
  auto array = ComCreateSafeArray(VT_DISPATCH, 1, 2);
  ASSERT_TRUE(array);
  // A negative last argument yields no array.
  EXPECT_EQ(array->elements.size(), 2u);
  EXPECT_EQ(array->elements[0].vt, VT_DISPATCH);
  EXPECT_EQ(ComCreateSafeArray(VT_I4, 0, -1), nullptr);
  auto object = std::make_shared<ComRecorder>(std::make_shared<ComRecorder::Log>());
  array->elements[1] = ComVariant::Object(object);
  ComVariant v = ComVariant::Array(array);
  EXPECT_EQ(v.vt, VT_ARRAY | VT_DISPATCH);
  // The copy makes a new array holding its own reference to the object. That gives three in all:
  // the local pointer, the original element and the copy.
  ComVariant copy = ComVariantCopy(v);
  EXPECT_NE(copy.array, v.array);
  EXPECT_EQ(object.use_count(), 3);
  EXPECT_EQ(ComClearVariant(copy), S_OK);
  EXPECT_EQ(copy.vt, VT_EMPTY);
  EXPECT_FALSE(copy.array);
  EXPECT_EQ(object.use_count(), 2);
  // The first destroy answers 1 and the second 0 on the same pointer. Afterwards only the local
  // pointer still holds the object.
  EXPECT_EQ(ComDestroySafeArray(array), 1);
  EXPECT_EQ(ComDestroySafeArray(array), 0);
  EXPECT_EQ(object.use_count(), 1);  // destroying an array of objects releases them
}
