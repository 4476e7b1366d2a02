// What the model's answers share beyond their public functions.
#pragma once

namespace qvx::info {

// The support answers asked again at their next use. A process asks once;
// tests, which change the model between cases, start afresh with this.
void ForgetSupportAnswers();

}  // namespace qvx::info
