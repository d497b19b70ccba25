#pragma once
// Self-describing parameter records (work in progress).
