// An outside MCP client, the official TypeScript SDK, against the server binary named by TOLKA_BINARY:
// it connects over stdio, lists the tools (the SDK checks the result's shape, and every input schema
// must compile as a JSON Schema), pings, and calls a tool. Exits non-zero on any failure; prints one
// summary line on standard error.
import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StdioClientTransport } from '@modelcontextprotocol/sdk/client/stdio.js';
import { AjvJsonSchemaValidator } from '@modelcontextprotocol/sdk/validation/ajv';

const requestOptions = { timeout: 10000 };

function check(condition, what) {
  if (!condition) throw new Error(what);
}

async function main() {
  const binary = process.env.TOLKA_BINARY;
  check(binary, 'set TOLKA_BINARY to the server binary');

  const client = new Client({ name: 'velmora-tolka-e2e', version: '1.0.0' });
  const transport = new StdioClientTransport({ command: binary, args: [], stderr: 'inherit' });
  await client.connect(transport, requestOptions);
  try {
    const server = client.getServerVersion();
    check(server?.name === 'velmora-tolka', `server name ${JSON.stringify(server)}`);
    check(client.getServerCapabilities()?.tools, 'the server announces no tools capability');

    const { tools } = await client.listTools({}, requestOptions);
    check(tools.length === 18, `expected 18 tools, got ${tools.length}`);
    const validator = new AjvJsonSchemaValidator();
    const accepts = {};
    for (const tool of tools) accepts[tool.name] = validator.getValidator(tool.inputSchema);
    check(accepts.list_apps({}).valid, 'list_apps refuses {}');
    check(!accepts.list_apps({ pid: 1 }).valid, 'list_apps accepts an argument it does not take');
    check(!accepts.list_windows({}).valid, 'list_windows accepts a call without pid');
    check(accepts.click({ pid: 1, element_token: 's:1' }).valid, 'click refuses a row target');
    check(!accepts.click({ pid: 1 }).valid, 'click accepts a call without a target');

    await client.ping(requestOptions);

    const result = await client.callTool({ name: 'list_apps', arguments: {} }, undefined, requestOptions);
    const text = result.content?.[0]?.text;
    check(!result.isError, `list_apps failed: ${JSON.stringify(result)}`);
    check(text === 'Finder\nTextEdit\nChromium\nLibreOffice\nNotes', `list_apps listed ${JSON.stringify(text)}`);
    check(result.structuredContent?.apps?.length === 5, `list_apps gave ${JSON.stringify(result.structuredContent)}`);

    console.error(`mcp client: ${tools.length} tools, ping answered, list_apps ran: ${JSON.stringify(text)}`);
  } finally {
    await client.close();
  }
}

main().catch((error) => {
  console.error(`mcp client: FAILED: ${error?.message ?? error}`);
  process.exitCode = 1;
});
