// SPDX-FileCopyrightText: 2026 the mendrel launchers authors
// SPDX-License-Identifier: MIT

// The exit statuses a launcher ends with when it does not become the
// multicall program; the whole contract is at the top of main.cpp.
#pragma once

namespace launcher {

// The hand-off failed; the failure line says why.
constexpr int handoff_failed_status = 127;
// An internal failure: the failure line could not be written, or a size
// the launcher computed would not fit.
constexpr int internal_failure_status = 101;

}  // namespace launcher
