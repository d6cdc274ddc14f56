// The provider service on gRPC's callback API, over a real server on a loopback port: the answers
// are the adapter's own, and calls that wait on the remote side never hold the calls that do not.
#include "helper/plugin/callback_service.h"

#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include <google/protobuf/util/message_differencer.h>
#include <grpcpp/grpcpp.h>
#include <gtest/gtest.h>

#include "adapter_fixture.h"
#include "base/mutex.h"
#include "vnplugin5.grpc.pb.h"

namespace helper::plugin::testprov {
namespace {

using google::protobuf::util::MessageDifferencer;

// More calls in flight than gRPC keeps threads for its callbacks on any machine.
constexpr int kHeldApplies = 24;
constexpr auto kPatience = std::chrono::seconds(20);

class CallbackServiceTest : public AdapterTest {
 protected:
  void SetUp() override {
    service_ = std::make_shared<GRPCProviderCallbackService>(
        std::make_shared<GRPCProviderServer>(provider_), decode_budget_bytes_);
    grpc::ServerBuilder builder;
    int port = 0;
    builder.AddListeningPort("127.0.0.1:0", grpc::InsecureServerCredentials(), &port);
    builder.RegisterService(service_.get());
    grpc_server_ = builder.BuildAndStart();
    ASSERT_NE(grpc_server_, nullptr);
    stub_ = vnplugin5::Provider::NewStub(grpc::CreateChannel("127.0.0.1:" + std::to_string(port),
                                                             grpc::InsecureChannelCredentials()));
  }
  void TearDown() override {
    release();
    grpc_server_->Shutdown();
  }

  static std::unique_ptr<grpc::ClientContext> context() {
    auto context = std::make_unique<grpc::ClientContext>();
    context->set_deadline(std::chrono::system_clock::now() + kPatience);
    return context;
  }

  // Holds every create until release().
  void holdCreates() {
    remote_.on_create = [this] {
      base::MutexLock lock(mu_);
      ++held_;
      cv_.SignalAll();
      while (!released_) cv_.Wait(mu_);
    };
  }
  bool awaitHeld(int count, std::chrono::milliseconds patience = kPatience) {
    base::MutexLock lock(mu_);
    return cv_.WaitFor(mu_, patience, [&]() REQUIRES(mu_) { return held_ == count; });
  }
  void release() {
    base::MutexLock lock(mu_);
    released_ = true;
    cv_.SignalAll();
  }

  int64_t decode_budget_bytes_ = internal::DecodeBudget::kBytes;
  // The apply of a note's creation, planned.
  vnplugin5::ApplyResourceChange::Request createRequest() {
    const values::DataValue none = Null(ResourceType("ex_note"));
    const auto plan = Plan("ex_note", none, Note(R"({"title":"held"})"));
    vnplugin5::ApplyResourceChange::Request apply;
    apply.set_type_name("ex_note");
    *apply.mutable_prior_state() = Encoded(none, ResourceType("ex_note"));
    *apply.mutable_planned_state() = plan.planned_state();
    apply.set_planned_private(plan.planned_private());
    return apply;
  }
  using Applied = std::future<std::pair<grpc::Status, vnplugin5::ApplyResourceChange::Response>>;
  Applied startApply(const vnplugin5::ApplyResourceChange::Request& apply) {
    return std::async(std::launch::async, [this, apply] {
      vnplugin5::ApplyResourceChange::Response response;
      grpc::Status status = stub_->ApplyResourceChange(context().get(), apply, &response);
      return std::make_pair(status, response);
    });
  }
  static void expectCreated(std::vector<Applied>& applies) {
    for (auto& applied : applies) {
      ASSERT_EQ(applied.wait_for(kPatience), std::future_status::ready);
      const auto [status, response] = applied.get();
      ASSERT_TRUE(status.ok()) << status.error_message();
      EXPECT_EQ(response.diagnostics_size(), 0);
      EXPECT_FALSE(response.new_state().msgpack().empty());
    }
  }

  std::shared_ptr<GRPCProviderCallbackService> service_;
  std::unique_ptr<grpc::Server> grpc_server_;
  std::unique_ptr<vnplugin5::Provider::Stub> stub_;

  base::Mutex mu_;
  base::CondVar cv_;
  int held_ GUARDED_BY(mu_) = 0;
  bool released_ GUARDED_BY(mu_) = false;
};

TEST_F(CallbackServiceTest, AnswersAsTheAdapterDoes) {
  const auto created = PlanAndApply(Null(ResourceType("ex_note")), Note(R"({"title":"a"})"));
  vnplugin5::ReadResource::Request read;
  read.set_type_name("ex_note");
  *read.mutable_current_state() = created.new_state();
  read.set_private_(created.private_());

  vnplugin5::ReadResource::Response direct, served;
  ASSERT_TRUE(server_.ReadResource(nullptr, &read, &direct).ok());
  ASSERT_TRUE(stub_->ReadResource(context().get(), read, &served).ok());
  EXPECT_TRUE(MessageDifferencer::Equals(served, direct));

  vnplugin5::GetProviderSchema::Response schema;
  ASSERT_TRUE(stub_->GetSchema(context().get(), {}, &schema).ok());
  vnplugin5::GetProviderSchema::Response direct_schema;
  ASSERT_TRUE(server_.GetSchema(nullptr, nullptr, &direct_schema).ok());
  // Equal as messages: the order of a map's entries on the wire is not fixed.
  EXPECT_TRUE(MessageDifferencer::Equals(schema, direct_schema));
}

TEST_F(CallbackServiceTest, HeldAppliesHoldUpNeitherEachOtherNorPlans) {
  const vnplugin5::ApplyResourceChange::Request apply = createRequest();
  holdCreates();
  std::vector<Applied> applies;
  for (int i = 0; i < kHeldApplies; ++i) applies.push_back(startApply(apply));
  // Every apply reached the provider at once: none waits for a thread another one holds.
  ASSERT_TRUE(awaitHeld(kHeldApplies));

  vnplugin5::PlanResourceChange::Request again;
  again.set_type_name("ex_note");
  *again.mutable_prior_state() = apply.prior_state();
  *again.mutable_proposed_new_state() =
      Encoded(Note(R"({"title":"held"})"), ResourceType("ex_note"));
  vnplugin5::PlanResourceChange::Response planned;
  ASSERT_TRUE(stub_->PlanResourceChange(context().get(), again, &planned).ok());
  EXPECT_EQ(planned.planned_state().msgpack(), apply.planned_state().msgpack());

  release();
  expectCreated(applies);
  EXPECT_EQ(remote_.creates, kHeldApplies);
}

class SmallDecodeBudgetTest : public CallbackServiceTest {
 protected:
  SmallDecodeBudgetTest() { decode_budget_bytes_ = 10000; }
};

TEST_F(SmallDecodeBudgetTest, LargeRequestsBeyondTheBudgetWaitTheirTurn) {
  // Two applies of 6,000 bytes each: together beyond the budget. The configuration is padding,
  // as an apply never reads it.
  vnplugin5::ApplyResourceChange::Request apply = createRequest();
  apply.mutable_config()->set_msgpack(std::string(6000, '\xc0'));
  holdCreates();
  std::vector<Applied> applies;
  applies.push_back(startApply(apply));
  ASSERT_TRUE(awaitHeld(1));
  applies.push_back(startApply(apply));
  EXPECT_FALSE(awaitHeld(2, std::chrono::milliseconds(300)))
      << "the second apply began while the first held the budget";
  // Weightless calls pass: the schema needs no budget.
  vnplugin5::GetProviderSchema::Response schema;
  EXPECT_TRUE(stub_->GetSchema(context().get(), {}, &schema).ok());

  release();
  expectCreated(applies);
  EXPECT_EQ(remote_.creates, 2);
}

}  // namespace
}  // namespace helper::plugin::testprov
