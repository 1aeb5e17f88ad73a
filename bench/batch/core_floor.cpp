// The floor of a batch run's start and end: a program linked with every library the program
// links, which makes only a QCoreApplication and ends. What a batch run costs beyond this is our
// own.
#include <QCoreApplication>

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  return 0;
}
