// The floor of a batch run's start and end: a program that the bench links with every shared
// library the measured program needs (its NEEDED entries), which makes only a QCoreApplication
// and ends. What a batch run costs beyond this is our own.
#include <QCoreApplication>

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  return 0;
}
