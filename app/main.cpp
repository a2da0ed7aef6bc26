// albrava: with a subcommand it runs headless from the command line; with none it opens the album editor.
#include "app/cli/cli.h"

int main(int argc, char** argv)
{
    if (cli::IsSubcommand(argc, argv) || argc > 1)
        return cli::Run(argc, argv);
#ifdef ALBRAVA_WITH_GUI
    // The album editor window is added here.
#endif
    cli::PrintUsage(stdout);
    return cli::ExitOk;
}
