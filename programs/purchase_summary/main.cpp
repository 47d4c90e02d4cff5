// The summary of one purchase: the total is quantity times unit price.
#include "runtime/frame.h"
#include "runtime/real48.h"
#include "runtime/text_channel.h"
#include "runtime/write_values.h"

using namespace runtime;

// Computes a total price in Real48 and writes the purchase as five labelled lines. startRuntime
// opens StandardOutput before the first write, checkIo after each line stops the program on a
// failed one, and halt closes the channel at the end.
Real48 unitPrice;
Real48 totalPrice;
ShortString<15> itemName;
Boolean inStock;
Integer quantity;

int main() {
    startRuntime();
    assignString(shortString("Sepatu Hitam"), itemName);
    unitPrice = Real48{{0x8F, 0x00, 0x00, 0x00, 0x50, 0x43}};  // 25000.0
    quantity = 5;
    inStock = false;
    // The quantity is converted first because the product is taken in Real48: 5 times 25000 is
    // 125000, far beyond a 16-bit Integer.
    totalPrice = realMultiply(realFromInteger(quantity), unitPrice);
    writeString(StandardOutput, shortString("Nama Barang : "), 0);
    writeString(StandardOutput, itemName, 0);
    writeLine(StandardOutput);
    checkIo();
    writeString(StandardOutput, shortString("Harga Satuan : Rp.  "), 0);
    writeReal(StandardOutput, unitPrice, 17, -1);
    writeLine(StandardOutput);
    checkIo();
    writeString(StandardOutput, shortString("jumlah barang yang dibeli : "), 0);
    writeInteger(StandardOutput, quantity, 0);
    writeLine(StandardOutput);
    checkIo();
    writeString(StandardOutput, shortString("Harga seluruhnya : "), 0);
    writeReal(StandardOutput, totalPrice, 17, -1);
    writeLine(StandardOutput);
    checkIo();
    writeString(StandardOutput, shortString("masih tersisa ? : "), 0);
    writeBoolean(StandardOutput, inStock, 0);
    writeLine(StandardOutput);
    checkIo();
    halt(0);
}
