// The sub-commands of ertkit. Each takes the arguments after its name and
// returns the exit status; messages go to standard error.
#pragma once

#include <string>
#include <vector>

namespace ertkit {

using Args = std::vector<std::string>;

// Exit statuses of every command.
inline constexpr int kExitDone = 0;     // all done
inline constexpr int kExitPartial = 1;  // done, but some files were skipped or failed
inline constexpr int kExitUsage = 2;    // wrong usage
inline constexpr int kExitStopped = 3;  // an error stopped the run

// The whole program: argv[1] names the command; arguments are UTF-8.
int Main(int argc, char** argv);

int Tree(const Args& args);      // tree FILE
int Cat(const Args& args);       // cat FILE PATH
int Pack(const Args& args);      // pack DIR FILE
int Unpack(const Args& args);    // unpack [--text] FILE DIR
int Diff(const Args& args);      // diff A B
int Show(const Args& args);      // show FILE
int List(const Args& args);      // list MD
int Export(const Args& args);    // export MD [--out DIR] [--pictures] [--only ID,...]
int Optimize(const Args& args);  // optimize DIR [--dry-run] [--any-case] [--backup DIR] [--json]
int Restore(const Args& args);   // restore DIR TREE

}  // namespace ertkit
