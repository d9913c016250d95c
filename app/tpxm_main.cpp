// The acquisition program: shows its windows when a display is there, then runs its start-up,
// the main window and the shutdown.
#include "app/shell/startup.h"

#ifdef QD_HAVE_VIEW
#include "platform/ui/qt/qt_view.h"
#endif

int main(int argc, char** argv) {
#ifdef QD_HAVE_VIEW
  (void)plat::ui::qt::start_view_if_wanted(argc, argv);
#endif
  return tpxm::tpxm_main(argc, argv);
}
