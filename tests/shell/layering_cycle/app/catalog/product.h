/*
 * Supplies an empty product type, which store_export.h in this tree includes.
 */
#pragma once
struct Product {};
