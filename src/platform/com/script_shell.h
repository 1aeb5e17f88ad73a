#pragma once
// "WScript.Shell": Run(command, windowStyle, wait) starts a program; SendKeys fails, since no
// keys are ever injected into another program here.
//
// Run splits the command into words at blanks outside double quotes (the quotes group and are
// dropped; no shell, no variables, no wildcards), starts the first word with the others as its
// arguments in a session of its own (through the process module), and waits for its end only
// when asked, answering its exit code then and 0 otherwise. A program that cannot start fails
// with DISP_E_EXCEPTION.
#include <QString>
#include <QStringList>
#include <memory>

class ComDispatchObject;

std::shared_ptr<ComDispatchObject> NewScriptShell();
// The words of a command as Run reads them.
QStringList SplitCommandWords(const QString& command);
