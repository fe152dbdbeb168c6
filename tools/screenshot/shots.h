// The screenshot tool's shots: each builds one program's window, drives it
// through injected choosers to the state worth showing, and writes the
// window to a PNG. Each takes the arguments after the program's word
// (argv[0] the input, argv[1] the output PNG) and returns the exit code.
// Each program's shot lives in <program>_shot.cpp; the tool builds without
// a shot whose file or form is missing.
#pragma once

// karvel MD OUT.png: the window after a catalogue build of MD.
int ShotKarvel(int argc, char** argv);
// ostrina DIR OUT.png: the window after a run over DIR.
int ShotOstrina(int argc, char** argv);
