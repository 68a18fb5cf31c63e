// Program entry: the application, the main window (whose creation runs FormCreate), the about
// window hidden, then the event loop until the main window closes.
#include <QApplication>

#include "ui/error_box.h"
#include "ui/main_window.h"
#include "ui/sound_output.h"

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(pelqor::ui::kApplicationTitle);
  int status = 0;
  {
    pelqor::ui::QtSoundOutput sound;
    pelqor::ui::TForm1 Form1(sound);
    Form1.show();
    status = QApplication::exec();
    sound.Shutdown();
  }
  return status;
}
