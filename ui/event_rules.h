// Where the toolkit's event rules meet the window's. Qt signals fire on assignments made in
// code too (valueChanged, currentIndexChanged), while the window's handlers must run only as
// the window library the program was designed on raises them:
//   - a track bar's change runs on every scroll notification the user causes, also one that
//     leaves the position unchanged and once more when the drag or key press ends; never on
//     an assignment in code;
//   - the combo box's change runs when the user changes the selection, never on an assignment;
//   - a radio button's click runs whenever it becomes checked, by the user or by code, and
//     neither when it is unchecked nor for a click on the one already checked;
//   - a check box's click runs when the user changes its state; its enter runs when it
//     receives the focus, before the click that gave it the focus;
//   - a static text's click runs on a mouse click on it.
// Every handler of the main window is bound through these functions and nowhere else.
//
// Only this binding is Qt's. What the windows decide and say lives below the toolkit, where a
// window on another toolkit finds it too: the handlers, the panel and playback in synth/, the
// companion window's rows, figures' texts, the marking of differing rows and the blind test's
// texts and policy (what gives the answer away, which controls are usable) in present/.
#pragma once

#include <functional>

class QAbstractSlider;
class QCheckBox;
class QComboBox;
class QRadioButton;
class QWidget;

namespace pelqor::ui {

using Handler = std::function<void()>;

void OnTrackBarChange(QAbstractSlider* slider, Handler handler);
void OnComboBoxChange(QComboBox* combo, Handler handler);
void OnRadioButtonClick(QRadioButton* button, Handler handler);
void OnCheckBoxClick(QCheckBox* box, Handler handler);
void OnEnter(QWidget* control, Handler handler);
void OnStaticTextClick(QWidget* text, Handler handler);

// The windows' events waiting now, handled for up to 5 ms: what a caller that waits for a sound
// to be heard runs meanwhile (sound/sound_output.h), so that the windows go on.
void HandleEvents();

}  // namespace pelqor::ui
