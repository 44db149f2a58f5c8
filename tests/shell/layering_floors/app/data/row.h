#pragma once
// A row every floor reads.
