#pragma once
// A recording automation object for tests of everything that drives one by command strings
// (the automation layer itself, the Word, Excel and office outputs).
//
// Every call is logged in order as one line: the kind ("method" 1, "get" 2, "call" 3 for a
// method-or-get, "put" 4, "putref" 8), the object's path and the member as written, the
// arguments in written order as ComVariantDescription writes them (an array of variants with its
// elements in braces), and for a put " = " and the
// value when it came named DISPID_PROPERTYPUT. A get of a member without an answer returns a new
// recorder for the path "Parent\Member", so command paths walk; answers set for a member name,
// a whole path, or a path with its arguments as the log writes them ("Path\Member(I1 3)"), all
// without regard to case, return a value or fail with a code.
#include <QHash>
#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

#include "platform/com/automation_object.h"
#include "platform/com/class_table.h"

class ComRecorder : public ComDispatchObject {
 public:
  struct Reply {
    bool hasValue = false;
    ComVariant value;
    HRESULT code = S_OK;
    QString exceptionText;
  };
  struct Log {
    QStringList lines;
    std::vector<QStringList> rawArgs;  // per call: the arguments as the array held them
    QHash<QString, Reply> answers;     // lower-case member name or path -> answer
    void Answer(const QString& member, ComVariant value) {
      Reply a;
      a.hasValue = true;
      a.value = std::move(value);
      answers.insert(member.toLower(), a);
    }
    void Fail(const QString& member, HRESULT code, const QString& text = {}) {
      Reply a;
      a.code = code;
      a.exceptionText = text;
      answers.insert(member.toLower(), a);
    }
  };

  explicit ComRecorder(std::shared_ptr<Log> log, QString path = {}) : log_(std::move(log)), path_(std::move(path)) {}
  const QString& Path() const { return path_; }

  HRESULT GetIdOfName(const QString& name, DISPID* id) override {
    if (log_->answers.value(name.toLower()).code == DISP_E_UNKNOWNNAME) return DISP_E_UNKNOWNNAME;
    const auto it = ids_.constFind(name.toLower());
    if (it != ids_.constEnd()) {
      *id = *it;
      return S_OK;
    }
    names_.push_back(name);
    *id = DISPID(names_.size());
    ids_.insert(name.toLower(), *id);
    return S_OK;
  }

  HRESULT Invoke(DISPID id, int kind, const ComDispParams& params, ComVariant* result,
                 ComException* exception) override {
    if (id < 1 || id > DISPID(names_.size())) return DISP_E_MEMBERNOTFOUND;
    const QString& name = names_[size_t(id - 1)];
    const QString member = path_.isEmpty() ? name : path_ + u'\\' + name;
    const bool namedPut = params.namedCount == 1 && params.namedArgs && params.namedArgs[0] == DISPID_PROPERTYPUT;
    const int listed = namedPut && params.count > 0 ? params.count - 1 : params.count;
    QStringList args, raw;
    for (int i = 0; i < params.count; ++i) raw << Describe(params.args[i]);
    for (int i = params.count - 1; i >= params.count - listed; --i) args << Describe(params.args[i]);
    QString line = KindName(kind) + u' ' + member;
    if (!args.isEmpty() || kind == DISPATCH_METHOD) line += u'(' + args.join(QStringLiteral(", ")) + u')';
    if (namedPut && params.count > 0) line += QStringLiteral(" = ") + Describe(params.args[0]);
    log_->lines << line;
    log_->rawArgs.push_back(raw);

    // The most particular answer first: the path with these arguments, the path, the name.
    const QString withArgs = (member + u'(' + args.join(QStringLiteral(", ")) + u')').toLower();
    auto answer = log_->answers.constFind(withArgs);
    if (answer == log_->answers.constEnd()) answer = log_->answers.constFind(member.toLower());
    if (answer == log_->answers.constEnd()) answer = log_->answers.constFind(name.toLower());
    if (answer != log_->answers.constEnd()) {
      if (answer->code < 0) {
        if (answer->code == DISP_E_EXCEPTION && exception) exception->description = answer->exceptionText;
        return answer->code;
      }
      if (answer->hasValue && result) *result = answer->value;
      return S_OK;
    }
    if (result && (kind & DISPATCH_PROPERTYGET))
      *result = ComVariant::Object(std::make_shared<ComRecorder>(log_, member));
    return S_OK;
  }

  static QString KindName(int kind) {
    switch (kind) {
      case DISPATCH_METHOD:
        return QStringLiteral("method");
      case DISPATCH_PROPERTYGET:
        return QStringLiteral("get");
      case DISPATCH_METHOD | DISPATCH_PROPERTYGET:
        return QStringLiteral("call");
      case DISPATCH_PROPERTYPUT:
        return QStringLiteral("put");
      case DISPATCH_PROPERTYPUTREF:
        return QStringLiteral("putref");
      default:
        return QStringLiteral("kind%1").arg(kind);
    }
  }

  // Recorded objects show their path, so a test sees which object was passed.
  static QString Describe(const ComVariant& v) {
    if ((v.vt == VT_DISPATCH || v.vt == VT_UNKNOWN) && v.object)
      if (const auto* r = dynamic_cast<const ComRecorder*>(v.object.get()))
        return ComTypeName(v.vt) + QStringLiteral(" <") + (r->Path().isEmpty() ? QStringLiteral("root") : r->Path()) +
               u'>';
    // An array of variants shows what it holds, so a test sees the cells of a block.
    if (v.vt == (VT_ARRAY | VT_VARIANT) && v.array) {
      QStringList elements;
      for (const ComVariant& e : v.array->elements) elements << Describe(e);
      return ComVariantDescription(v) + u'{' + elements.join(QStringLiteral(", ")) + u'}';
    }
    return ComVariantDescription(v);
  }

 private:
  std::shared_ptr<Log> log_;
  QString path_;
  std::vector<QString> names_;
  QHash<QString, DISPID> ids_;
};

// Registers a recorder class under a ProgID for the time of a test; every object it makes
// shares one log.
class ScopedRecorderClass {
 public:
  explicit ScopedRecorderClass(const QString& progId) : progId_(progId), log_(std::make_shared<ComRecorder::Log>()) {
    auto log = log_;
    clsid_ = ComRegisterClass(progId, [log] { return std::make_shared<ComRecorder>(log); });
  }
  ~ScopedRecorderClass() { ComUnregisterClass(progId_); }
  ComRecorder::Log& log() { return *log_; }
  const QString& clsid() const { return clsid_; }

 private:
  QString progId_;
  std::shared_ptr<ComRecorder::Log> log_;
  QString clsid_;
};
