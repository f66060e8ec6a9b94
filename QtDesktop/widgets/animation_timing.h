// One process-wide switch over the length of the widgets' animations
// (the two-pane slides, the artwork strip): the GUI test harness shortens
// them so that whole journeys run quickly; the program never changes it.
//
// Threads: GUI thread only.
#ifndef HARMOVANTA_QTDESKTOP_WIDGETS_ANIMATION_TIMING_H_
#define HARMOVANTA_QTDESKTOP_WIDGETS_ANIMATION_TIMING_H_

// Animations last `ms` / divisor milliseconds (at least 1). A divisor below
// 1 counts as 1, the program's setting.
void setAnimationDivisor(int divisor);
int animationDivisor();
int scaledAnimationDuration(int ms);

#endif  // HARMOVANTA_QTDESKTOP_WIDGETS_ANIMATION_TIMING_H_
