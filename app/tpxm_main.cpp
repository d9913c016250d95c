// The acquisition program: shows its windows when a display is there (else its popups go to
// standard error and the error output file), then runs its start-up, the main window and the
// shutdown.
#include "app/shell/headless_popups.h"
#include "app/shell/startup.h"

#ifdef QD_HAVE_VIEW
#include "platform/ui/qt/qt_view.h"
#endif

int main(int argc, char** argv) {
  int view = 0;
#ifdef QD_HAVE_VIEW
  view = plat::ui::qt::start_view_if_wanted(argc, argv);
#endif
  if (view != 1) tpxm::install_headless_popup_log();
  return tpxm::tpxm_main(argc, argv);
}
