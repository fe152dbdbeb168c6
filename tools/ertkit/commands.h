// The sub-commands of ertkit. Each takes the arguments after its name and
// returns the exit status; messages go to standard error.
#pragma once

#include <string>
#include <vector>

namespace ertkit {

using Args = std::vector<std::string>;

// The whole program: argv[1] names the command; arguments are UTF-8.
int Main(int argc, char** argv);

int Tree(const Args& args);      // tree FILE
int Cat(const Args& args);       // cat FILE PATH
int Pack(const Args& args);      // pack DIR FILE
int Unpack(const Args& args);    // unpack FILE DIR
int List(const Args& args);      // list MD
int Export(const Args& args);    // export MD [--out DIR] [--pictures] [--only ID,...]
int Optimize(const Args& args);  // optimize DIR [--dry-run]
int Gen(const Args& args);       // gen ... (synthetic configurations and report trees)
int Bench(const Args& args);     // bench ...

}  // namespace ertkit
