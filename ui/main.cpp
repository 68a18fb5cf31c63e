// Program entry: the application, the main window (whose creation runs FormCreate), the about
// window hidden, then the event loop until the main window closes.
#include <unistd.h>

#include <QApplication>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "sound/pulse_output.h"
#include "ui/error_box.h"
#include "ui/main_window.h"

namespace {

// Qt's messages while the application object connects to the display. Without a display
// (none set, or one that cannot be reached) Qt ends the program with a fatal message and a core
// dump; the user gets one line instead. When all goes well the messages go out as usual.
std::vector<QString> g_startUpMessages;

void StartUpHandler(QtMsgType type, const QMessageLogContext& context, const QString& text) {
  if (type == QtFatalMsg) {
    const char* display = std::getenv("DISPLAY");
    std::fprintf(stderr,
                 "pelqor: no display could be opened (DISPLAY is %s); the window needs one, pelqor-render "
                 "works without.\n",
                 display && *display ? display : "not set");
    std::fflush(stderr);
    _exit(1);
  }
  g_startUpMessages.push_back(qFormatLogMessage(type, context, text));
}

}  // namespace

int main(int argc, char* argv[]) {
  const QtMessageHandler previous = qInstallMessageHandler(StartUpHandler);
  QApplication app(argc, argv);
  qInstallMessageHandler(previous);
  for (const QString& message : g_startUpMessages) std::fprintf(stderr, "%s\n", qPrintable(message));
  g_startUpMessages.clear();

  QApplication::setApplicationName(pelqor::ui::kApplicationTitle);
  int status = 0;
  pelqor::sound::PulseSoundOutput sound;
  {
    pelqor::ui::TForm1 Form1(sound, &sound);
    Form1.show();
    // The connection to the sound server is made once the window is up, off the first paint's
    // path, so that the first RUN is heard as fast as the later ones.
    QTimer::singleShot(0, &Form1, [&sound] { sound.Connect(); });
    status = QApplication::exec();
  }
  if (!sound.Shutdown()) {
    // The sound server holds the sound thread: end without waiting for it.
    std::fflush(nullptr);
    std::quick_exit(status);
  }
  return status;
}
