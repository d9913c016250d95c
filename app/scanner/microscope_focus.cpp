// The microscope focus link over the focus layer: the connection walks the interface's objects
// to the focus component and starts monitoring it; the focus calls read, move and poll it and
// turn a failing call into the two texts the caller shows.
#include "app/scanner/microscope_focus.h"

#include <algorithm>
#include <cctype>
#include <iterator>
#include <string_view>

namespace tpxm {

char net_err_msg[kAxioErrMsgLength]{};
char mtb_err_msg[kAxioErrMsgLength]{};
axio_link_state axio_link{};

namespace {

namespace focus = plat::focus;
using plat::focus::Handle;

plat::focus::Drive& drive() { return plat::focus::current(); }

constexpr std::string_view kSimulationTag = "<SimulationMode>";
constexpr char kNoFocusText[] = "Cannot find 'Motorized Focus' component";
constexpr char kNotConnectedText[] = "Device not connected";
constexpr char kOutsideWindowText[] = "Position outside the focus travel window";

// Copies `text` into a buffer of `size` bytes, cut to fit and always terminated.
void put_text(char* buffer, size_t size, std::string_view text) {
  const size_t n = std::min(text.size(), size - 1);
  std::copy_n(text.data(), n, buffer);
  buffer[n] = '\0';
}

void clear_texts() {
  net_err_msg[0] = '\0';
  mtb_err_msg[0] = '\0';
}

void not_connected() { put_text(net_err_msg, sizeof net_err_msg, kNotConnectedText); }

// The message of the last call's exception, when it threw; the handle is released.
void take_exception_message() {
  axio_link.mtb_msg.clear();
  if (axio_link.exception == focus::kNone) return;
  (void)drive().exception_message(axio_link.exception, &axio_link.mtb_msg);
  axio_link.exception = focus::kNone;
}

void put_dotnet_description(int status) {
  put_text(axio_link.dotnet_msg.data(), axio_link.dotnet_msg.size(), drive().describe(status));
}

// The texts of a failed focus call: the description of its status and the exception's message.
int call_failed(int status) {
  take_exception_message();
  put_dotnet_description(status);
  put_text(net_err_msg, sizeof net_err_msg, axio_link.dotnet_msg.data());
  put_text(mtb_err_msg, sizeof mtb_err_msg, axio_link.mtb_msg);
  return status;
}

// The simulation mode of an active configuration: 3 when the five characters after the
// element read "false" in any case, else 2 (also when fewer follow or the element is missing).
int observer_mode_of(std::string_view config) {
  const size_t at = config.find(kSimulationTag);
  if (at == std::string_view::npos) return 2;
  const std::string_view after = config.substr(at + kSimulationTag.size());
  if (after.size() < 5) return 2;
  std::string word(after.substr(0, 5));
  std::transform(word.begin(), word.end(), word.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return word == "false" ? 3 : 2;
}

bool is_focus_name(std::string_view name) {
  return name == focus::kFocusName || name == focus::kFocusNameGerman;
}

// Walks the interface to the focus component and starts monitoring it: the observer mode, -1
// without a focus component, or the failing call's negative status.
int connect_steps() {
  axio_link_state& k = axio_link;
  Handle* ex = &k.exception;
  int s = focus::kOk;
  if (k.assembly == focus::kNone && (s = drive().load(&k.assembly, ex)) < 0) return s;
  if ((s = drive().create(&k.connection, ex)) < 0) return s;
  if ((s = drive().login(k.connection, "en", &k.ID, ex)) < 0) return s;
  if ((s = drive().root(k.connection, k.ID, &k.root, ex)) < 0) return s;
  int32_t devices = 0;
  if ((s = drive().device_count(k.root, &devices, ex)) < 0) return s;
  if (devices >= 1) {
    if ((s = drive().device(k.root, 0, &k.device, ex)) < 0) return s;
    if ((s = drive().device_name_of(k.device, &k.dev_name, ex)) < 0) return s;
    k.found = k.dev_name == focus::kMicroscopeName;
  }
  if (k.found) {
    Handle config = focus::kNone;
    if ((s = drive().configuration_of(k.connection, &config, ex)) < 0) return s;
    if ((s = drive().active_configuration(config, k.ID, &k.active_config, ex)) < 0) return s;
    k.observer_mode = observer_mode_of(k.active_config);
    int32_t count = 0;
    if ((s = drive().component_count(k.device, &count, ex)) < 0) return s;
    for (int32_t i = 0; i < count; ++i) {
      Handle comp = focus::kNone;
      std::string name;
      if ((s = drive().component(k.device, i, &comp, ex)) < 0) return s;
      k.comp_handles.push_back(comp);
      k.comp_count = static_cast<int32_t>(k.comp_handles.size());
      if ((s = drive().component_name(comp, &name, ex)) < 0) return s;
      k.comp_names.push_back(name);
      if (k.Focus_comp == focus::kNone && is_focus_name(name)) k.Focus_comp = comp;
    }
  }
  if (k.Focus_comp == focus::kNone) {
    put_text(k.dotnet_msg.data(), k.dotnet_msg.size(), kNoFocusText);
    return kAxioNotConnected;
  }
  if ((s = drive().start_monitoring(k.Focus_comp, k.ID, ex)) < 0) return s;
  bool monitoring = false;
  if ((s = drive().is_monitoring(k.Focus_comp, k.ID, &monitoring, ex)) < 0) return s;
  if (!k.travel_window_set) {
    if ((s = drive().travel_range(k.Focus_comp, focus::kMicrometre, &k.travel_lower,
                                 &k.travel_upper, ex)) < 0)
      return s;
  }
  return k.observer_mode;
}

}  // namespace

int axio_connect() {
  axio_disconnect();   // a connection still held is released before the new one
  axio_link_state& k = axio_link;
  k.observer_mode = 2;
  k.exception = focus::kNone;
  k.mtb_msg.clear();
  k.dotnet_msg.fill('\0');
  clear_texts();
  const int r = connect_steps();
  if (r >= 0) return r;
  take_exception_message();
  if (r < -10) put_dotnet_description(r);
  put_text(net_err_msg, sizeof net_err_msg, k.dotnet_msg.data());
  put_text(mtb_err_msg, sizeof mtb_err_msg, k.mtb_msg);
  axio_disconnect();
  return r;
}

void axio_disconnect() {
  axio_link_state& k = axio_link;
  Handle ex = focus::kNone;
  if (!k.ID.empty()) {
    if (k.Focus_comp != focus::kNone) (void)drive().stop_monitoring(k.Focus_comp, k.ID, &ex);
    if (ex != focus::kNone) (void)drive().discard(ex);
    ex = focus::kNone;
    (void)drive().logout(k.connection, k.ID, &ex);
    if (ex != focus::kNone) (void)drive().discard(ex);
  }
  if (k.connection != focus::kNone) (void)drive().discard(k.connection);
  if (k.assembly != focus::kNone) (void)drive().discard(k.assembly);
  if (k.exception != focus::kNone) (void)drive().discard(k.exception);
  k.assembly = k.connection = k.root = k.device = k.exception = focus::kNone;
  k.mtb_msg.clear();
  k.ID.clear();
  k.dev_name.clear();
  k.comp_handles.clear();
  k.comp_names.clear();
  k.comp_count = 0;
  k.found = false;
  k.Focus_comp = focus::kNone;
  if (!k.travel_window_set) k.travel_lower = k.travel_upper = 0.0;
}

int axio_get_pos(double* position) {
  clear_texts();
  if (axio_link.Focus_comp == focus::kNone) {
    not_connected();
    *position = axio_link.remembered_pos;
    return kAxioNotConnected;
  }
  double p = 0.0;
  const int s = drive().get_position(axio_link.Focus_comp, focus::kMicrometre, &p, &axio_link.exception);
  if (s < 0) return call_failed(s);
  *position = p;
  return s;
}

int axio_set_pos(double position) {
  clear_texts();
  if (axio_link.Focus_comp == focus::kNone) {
    not_connected();
    axio_link.remembered_pos = position;
    return kAxioNotConnected;
  }
  if (!(position >= axio_link.travel_lower && position <= axio_link.travel_upper)) {
    put_text(net_err_msg, sizeof net_err_msg, kOutsideWindowText);
    return kAxioOutsideWindow;
  }
  const int s = drive().set_position(axio_link.Focus_comp, position, focus::kMicrometre, 0,
                                    &axio_link.exception);
  return s < 0 ? call_failed(s) : s;
}

int axio_test_state(int32_t* busy, int32_t* limit) {
  clear_texts();
  if (axio_link.Focus_comp == focus::kNone) {
    not_connected();
    *busy = 0;
    *limit = 0;
    return kAxioNotConnected;
  }
  bool b = false;
  int32_t l = 0;
  int s = drive().is_busy(axio_link.Focus_comp, &b, &axio_link.exception);
  if (s < 0) return call_failed(s);
  s = drive().hw_limit(axio_link.Focus_comp, &l, &axio_link.exception);
  if (s < 0) return call_failed(s);
  *busy = b ? 1 : 0;
  *limit = l;
  return s;
}

void microscope_focus_reset() {
  std::fill(std::begin(net_err_msg), std::end(net_err_msg), '\0');
  std::fill(std::begin(mtb_err_msg), std::end(mtb_err_msg), '\0');
  axio_link = axio_link_state{};
}

}  // namespace tpxm
