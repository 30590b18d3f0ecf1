#include "engine/cli/help.h"

namespace engine {

const char* const kHelpText = R"(cogwright - build printable parts on this computer

  cogwright mcp                        serve MCP on stdio, for an AI client
  cogwright setup [client|all] [--remove]
                                       add Cogwright to AI clients (claude-desktop,
                                       claude-code, cursor), or take it out
  cogwright find [words...]            search the catalogue
  cogwright describe <part>            a part's parameters
  cogwright standard <id> [size]       a standard and its figures
  cogwright compare <a> <b> [size]     where two standards differ
  cogwright build <part> [name=value...] [--file name] [--step]
                                       build a part into the parts folder
  cogwright install <pack|all>         install packs now rather than on first use
  cogwright update                     fetch the latest index and packs
  cogwright viewer [--port N]          serve the parts viewer on 127.0.0.1 until
                                       stdin closes; prints its URL first
  cogwright export <build|last> <stl|step|3mf> <path>
                                       build a recorded part again, in a format
  cogwright history                    the parts built, newest first
  cogwright set parts-folder <path|default>
                                       where built parts are saved
  cogwright set fit <internal|external|hole>=<mm|step>... | cogwright set fit default
                                       open up (+) or close in (-) printed threads
                                       and holes on the diameter, -0.3 to +0.6 mm;
                                       a step 1 to 7 is the one that fitted on your
                                       newest calibration print of that kind
  cogwright status [--fresh]           what is installed, and where; --fresh asks
                                       the AI apps now rather than as they last said
  cogwright update-app check           whether a newer Cogwright is published
  cogwright update-app install --app <path> --wait-pid <pid>
                                       fetch and check it, then replace the app
                                       once that process has quit
  cogwright version
)";

}  // namespace engine
