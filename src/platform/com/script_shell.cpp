/*
 * Backs the WScript.Shell object. The constructor registers Run and SendKeys as members. Run turns
 * a command line into a program and its arguments with SplitCommandWords. It then either starts
 * the program detached, answering 0, or runs it to its end and answers its exit status.
 */
#include "platform/com/script_shell.h"

#include <limits>

#include "platform/com/automation_object.h"
#include "platform/process.h"

// A quote toggles quoting and marks a word as begun, so `a "" b` gives three words with an empty
// middle one. `"x y"z` gives the single word `x yz`, and an unclosed quote runs to the end of the
// command.
QStringList SplitCommandWords(const QString& command) {
  QStringList words;
  QString word;
  bool inWord = false, quoted = false;
  for (const QChar c : command) {
    if (c == u'"') {
      quoted = !quoted;
      inWord = true;  // "" is an empty word
    } else if ((c == u' ' || c == u'\t') && !quoted) {
      if (inWord) words << word;
      word.clear();
      inWord = false;
    } else {
      word += c;
      inWord = true;
    }
  }
  if (inWord) words << word;
  return words;
}

namespace {
class ScriptShell : public ComMemberObject {
 public:
  ScriptShell() {
    AddMember(QStringLiteral("Run"), [](ComCall& call) -> HRESULT {
      if (call.IsPut()) return DISP_E_MEMBERNOTFOUND;
      if (call.Count() < 1 || call.Count() > 3) return DISP_E_BADPARAMCOUNT;
      HRESULT hr = S_OK;
      const QString command = call.TextArg(0, &hr);
      if (hr != S_OK) return hr;
      if (call.Given(1)) {  // the window style: every program opens its own windows here
        // The style is only checked to be an integer, then dropped.
        call.IntegerArg(1, &hr);
        if (hr != S_OK) return hr;
      }
      bool wait = false;
      if (call.Given(2)) {
        wait = call.BoolArg(2, &hr);
        if (hr != S_OK) return hr;
      }
      QStringList words = SplitCommandWords(command);
      // A first word that is empty, as in `"" x`, leaves nothing to start, so it is refused like a
      // blank command.
      if (words.isEmpty() || words.first().isEmpty())
        return call.Throw(QStringLiteral("no program to run"), QStringLiteral("Run"));
      const QString program = words.takeFirst();
      if (!wait) {
        if (!StartDetached(program, words))
          return call.Throw(QStringLiteral("cannot start ") + program, QStringLiteral("Run"));
        call.SetResult(ComVariant::Integer(0));
        return S_OK;
      }
      RunOptions options;
      options.ownSession = true;
      options.keepStdout = false;
      options.keepStderr = false;
      // With no real time limit, a waiting Run lasts exactly as long as the program does.
      options.timeLimitMs = std::numeric_limits<int>::max();
      const ProcessResult result = RunProcess(program, words, options);
      if (result.outcome == ProcessResult::NotStarted)
        return call.Throw(QStringLiteral("cannot start ") + program, QStringLiteral("Run"));
      call.SetResult(
          ComVariant::Integer(result.outcome == ProcessResult::Exited ? result.exitCode : 128 + result.signal));
      return S_OK;
    });
    AddMember(QStringLiteral("SendKeys"), [](ComCall& call) -> HRESULT {
      if (call.IsPut()) return DISP_E_MEMBERNOTFOUND;
      return call.Throw(QStringLiteral("keys are not sent to other programs"), QStringLiteral("SendKeys"));
    });
  }
};
}  // namespace

std::shared_ptr<ComDispatchObject> NewScriptShell() { return std::make_shared<ScriptShell>(); }
