#pragma once
// The main task: start-up, the main loop and the shutdown, in that order,
// on the main thread.

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include <string>
#include <vector>

#include "agents/common/src/app_error.hpp"
#include "src/driver/main_exit.hpp"
#include "src/driver/parts.hpp"

namespace quorvane::driver {

// `argv` as the process got it; spawned tasks go to `workers`. Help,
// version and invalid options end it with their exit code, after their
// text has been written to `parts`' outputs.
boost::asio::awaitable<AppResult<MainExit>> async_main(std::vector<std::string> argv, DriverParts& parts,
                                                       boost::asio::any_io_executor workers);

}  // namespace quorvane::driver
