# An independent Modbus TCP server for the link's tests: Debian's pymodbus,
# run by /usr/bin/python3. Serves unit 1 with 64 discrete inputs, 64 coils
# and 4 holding registers from address 0, all from the bits given.
#   pymodbus_server.py PORT HEX   (bit 0 of HEX is input 1)
import logging
import sys

from pymodbus.datastore import ModbusSequentialDataBlock, ModbusServerContext, ModbusSlaveContext
from pymodbus.server import StartTcpServer

# Its exception answers are what the test asks for, not errors to print.
logging.disable(logging.CRITICAL)
port = int(sys.argv[1])
bits = int(sys.argv[2], 16)
flags = [bool(bits >> i & 1) for i in range(64)]
registers = [bits >> (16 * r) & 0xFFFF for r in range(4)]
unit = ModbusSlaveContext(
    di=ModbusSequentialDataBlock(0, flags),
    co=ModbusSequentialDataBlock(0, flags),
    hr=ModbusSequentialDataBlock(0, registers),
    ir=ModbusSequentialDataBlock(0, [0] * 4),
    zero_mode=True,
)
StartTcpServer(context=ModbusServerContext(slaves={1: unit}, single=False), address=("127.0.0.1", port))
