/*
 * Supplies an empty row type, which till.h in this tree includes.
 */
#pragma once
struct Row {};
