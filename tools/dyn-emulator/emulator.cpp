#include "dyn-emulator/emulator.h"

namespace dyn_emulator {

class Emulator::Impl {};

std::optional<std::string> LoggedRequest::Header(std::string_view) const { return std::nullopt; }

base::Result<std::unique_ptr<Emulator>> Emulator::Start(const Options&) {
  return base::Fail("dyn-emulator: not built yet");
}
Emulator::Emulator(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Emulator::~Emulator() = default;
void Emulator::Stop() {}
int Emulator::Port() const { return 0; }
std::string Emulator::BaseURL() const { return {}; }
std::string Emulator::CAFile() const { return {}; }
std::string Emulator::ControlToken() const { return {}; }
void Emulator::AddUser(const std::string&, const std::string&, const std::string&) {}
void Emulator::AddZone(const std::string&) {}
base::Result<std::string> Emulator::AddRecord(const std::string&, const std::string&,
                                              const std::string&, const nlohmann::json&, int64_t) {
  return base::Fail("dyn-emulator: not built yet");
}
std::vector<StoredRecord> Emulator::Records(const std::string&) const { return {}; }
std::optional<ZoneInfo> Emulator::Zone(const std::string&) const { return std::nullopt; }
void Emulator::ExpireSessions() {}
void Emulator::AddJob(JobBehaviour) {}
void Emulator::AddFault(FaultBehaviour) {}
void Emulator::SetLatency(std::chrono::milliseconds, RequestMatch) {}
void Emulator::ClearBehaviours() {}
std::vector<LoggedRequest> Emulator::Requests() const { return {}; }
void Emulator::ClearRequests() {}
int64_t Emulator::AcceptedConnections() const { return 0; }

}  // namespace dyn_emulator
