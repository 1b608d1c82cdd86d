#pragma once
// A loopback TCP proxy that holds every piece of data a while in each
// direction: a network with a latency, for the server path of the saves.

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace bench {

using Clock = std::chrono::steady_clock;

class DelayProxy {
  public:
    // Listens on a free loopback port and forwards to `targetPort`, each
    // piece of data delayed by `delay` on its way.
    DelayProxy(int targetPort, std::chrono::microseconds delay);
    ~DelayProxy();
    DelayProxy(const DelayProxy&) = delete;
    DelayProxy& operator=(const DelayProxy&) = delete;
    int port() const { return port_; }
    // Pieces of data passed on so far, towards the server and back.
    std::size_t sent() const { return sent_; }
    std::size_t received() const { return received_; }

  private:
    void acceptLoop();
    void pump(int from, int to, std::atomic<std::size_t>& pieces);

    int listener_ = -1, port_ = 0, target_;
    std::chrono::microseconds delay_;
    std::atomic<bool> stopping_{false};
    std::atomic<std::size_t> sent_{0}, received_{0};
    std::thread acceptor_;
    std::vector<std::thread> pumps_;
    std::vector<int> sockets_;
};

} // namespace bench
